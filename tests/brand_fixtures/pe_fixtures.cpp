/*
 * Builds Windows programs and icons by writing sources to a work folder and running the mingw-w64
 * tools through the shell. buildExe draws the icons with makeIco, writes a resource script with
 * versionBlock, then compiles and links them; signExe can afterwards replace the result with a
 * signed copy. A tool that fails or a file that cannot be written ends the call with an exception.
 */
#include "tests/brand_fixtures/pe_fixtures.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "base/coding.h"
#include "base/path.h"
#include "tests/brand_fixtures/pe_fixtures.h"

namespace velmora::testing {
namespace fs = std::filesystem;
namespace {

// Lets a path with spaces pass the shell as one word. The path itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + pathToUtf8(p) + "'"; }

std::string prefix(PeArch arch) {
  return arch == PeArch::kPe32 ? "i686-w64-mingw32-" : "x86_64-w64-mingw32-";
}

void mustRun(const std::string& command) {
  auto r = runCommand(command);
  if (r.status != 0) throw std::runtime_error(command + " failed: " + r.output);
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + pathToUtf8(p));
}

// Each table name is eight hex digits, language then code page: 040904B0 is language 0x0409 with
// code page 0x04B0, or 1200. The Comments value repeats the name, so a reader of the program can
// tell which table a string came from.
std::string versionBlock(const std::string& lang, const std::vector<std::string>& tables) {
  std::string rc = "LANGUAGE " + lang +
                   "\n1 VERSIONINFO\nFILEVERSION 115,0,0,1\nPRODUCTVERSION 115,0,0,1\n"
                   "FILEOS 0x40004\nFILETYPE 0x1\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n";
  for (const auto& table : tables) {
    rc += "    BLOCK \"" + table +
          "\"\n    BEGIN\n"
          "      VALUE \"FileDescription\", \"LibreWolf\"\n"
          "      VALUE \"ProductName\", \"LibreWolf\"\n"
          "      VALUE \"CompanyName\", \"LibreWolf Community\"\n"
          "      VALUE \"FileVersion\", \"115.0\"\n"
          "      VALUE \"Comments\", \"table " +
          table +
          "\"\n"
          "    END\n";
  }
  rc += "  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n";
  return rc;
}

}  // namespace

bool haveMingw(PeArch arch) { return haveTool(prefix(arch) + "gcc") && haveTool(prefix(arch) + "windres"); }

std::string makeIco(const std::vector<int>& sizes, uint32_t argb) {
  std::vector<std::string> images;
  for (int size : sizes) {
    std::string im;
    putLE32(im, 40);
    putLE32(im, static_cast<uint32_t>(size));
    putLE32(im, static_cast<uint32_t>(size * 2));  // colour rows and mask rows
    putLE16(im, 1);
    putLE16(im, 32);
    putLE32(im, 0);
    putLE32(im, 0);
    putLE32(im, 0);
    putLE32(im, 0);
    putLE32(im, 0);
    putLE32(im, 0);
    for (int i = 0; i < size * size; i++) putLE32(im, argb);
    // One bit per pixel, with rows padded to 32 bits: size 16 gives (16 + 31) / 32 * 4 = 4 bytes,
    // size 48 gives 8.
    const int maskRow = (size + 31) / 32 * 4;
    im.append(static_cast<size_t>(maskRow * size), '\0');
    images.push_back(std::move(im));
  }
  std::string ico;
  putLE16(ico, 0);
  putLE16(ico, 1);
  putLE16(ico, static_cast<uint32_t>(images.size()));
  // Image data starts after the 6-byte header and 16 bytes per directory entry. For sizes 16 and
  // 32 that is 38, and the second image follows at 38 + 1128 = 1166.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); i++) {
    // One byte cannot hold 256, so the format writes it as 0.
    ico += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
    ico += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
    ico += '\0';
    ico += '\0';
    putLE16(ico, 1);
    putLE16(ico, 32);
    putLE32(ico, static_cast<uint32_t>(images[i].size()));
    putLE32(ico, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& im : images) ico += im;
  return ico;
}

fs::path buildExe(const fs::path& dir, const std::string& name, PeArch arch, PeLayout layout) {
  const fs::path work = dir / (name + ".build");
  fs::create_directories(work);
  writeFile(work / "app.ico", makeIco({16, 32}, 0xff2060c0));
  writeFile(work / "other.ico", makeIco({16}, 0xff10a010));
  writeFile(work / "main.c", "int main(void) { return 0; }\n");
  std::string rc;
  // A language id is the second number << 10 | the first: 0x01 and 0x25 give 0x425, or 1061, which
  // is kLangEstonian.
  for (const char* lang : {"0x09, 0x01", "0x25, 0x01"}) {
    rc += std::string("LANGUAGE ") + lang + "\n1 ICON \"app.ico\"\n32512 ICON \"app.ico\"\n" +
          std::to_string(kOtherIconGroup) + " ICON \"other.ico\"\n";
  }
  rc += versionBlock("0x09, 0x01", {"040904B0"});
  rc += versionBlock("0x25, 0x01", {"042504B0", "040904B0"});
  writeFile(work / "app.rc", rc);

  const std::string p = prefix(arch);
  // app.rc names the icons without a folder, so windres runs inside work.
  mustRun("cd " + quoted(work) + " && " + p + "windres app.rc -O coff -o app.res");
  std::string flags;
  if (layout != PeLayout::kUnstripped) flags += " -s";
  if (layout == PeLayout::kResourcesLast) flags += " -Wl,--disable-reloc-section";
  // The linker appends ".exe" to names without it, so link under a fixed name first.
  mustRun("cd " + quoted(work) + " && " + p + "gcc -O1" + flags + " main.c app.res -o app.exe");
  const fs::path out = dir / name;
  fs::rename(work / "app.exe", out);
  // Reached only on success; a tool that fails leaves the work folder with its sources in place.
  fs::remove_all(work);
  return out;
}

void signExe(const fs::path& dir, const fs::path& exe) {
  const fs::path key = dir / "sign.key";
  const fs::path cert = dir / "sign.crt";
  mustRun("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=velmora-test -days 2 -keyout " + quoted(key) +
          " -out " + quoted(cert));
  // Signing writes a second file, and the rename then puts it in the place of exe.
  const fs::path signedExe = pathToUtf8(exe) + ".signed";
  mustRun("osslsigncode sign -certs " + quoted(cert) + " -key " + quoted(key) + " -in " + quoted(exe) +
          " -out " + quoted(signedExe));
  fs::rename(signedExe, exe);
}

}  // namespace velmora::testing
