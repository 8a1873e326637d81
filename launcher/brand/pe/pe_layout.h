#pragma once
// Where the fields the rewrite reads and writes sit in a PE image, as byte offsets from the
// start of their header.

#include <cstddef>

namespace velmora::brand::pe::layout {

// DOS header.
inline constexpr size_t kDosHeaderSize = 64;
inline constexpr size_t kPeOffset = 0x3c;  // 32-bit file offset of the "PE\0\0" signature
inline constexpr size_t kSignatureSize = 4;

// COFF file header, after the signature.
inline constexpr size_t kFileHeaderSize = 20;
inline constexpr size_t kNumberOfSections = 2;       // 16-bit
inline constexpr size_t kPointerToSymbolTable = 8;   // 32-bit file offset
inline constexpr size_t kSizeOfOptionalHeader = 16;  // 16-bit

// Optional header, after the file header; the same offsets in PE32 and PE32+ up to the
// checksum.
inline constexpr size_t kMagic = 0;                  // 16-bit
inline constexpr size_t kSizeOfInitializedData = 8;  // 32-bit
inline constexpr size_t kSectionAlignment = 32;
inline constexpr size_t kFileAlignment = 36;
inline constexpr size_t kSizeOfImage = 56;
inline constexpr size_t kSizeOfHeaders = 60;
inline constexpr size_t kCheckSum = 64;
inline constexpr size_t kNumberOfRvaAndSizesPe32 = 92;
inline constexpr size_t kNumberOfRvaAndSizesPe32Plus = 108;
inline constexpr size_t kNumberOfRvaAndSizesSize = 4;  // 32-bit; the data directories follow

// Data directory entry: a 32-bit address, then a 32-bit size.
inline constexpr size_t kDirectoryEntrySize = 8;
inline constexpr size_t kDirectorySize = 4;

// Section header.
inline constexpr size_t kSectionHeaderSize = 40;
inline constexpr size_t kSectionNameSize = 8;
inline constexpr size_t kVirtualSize = 8;
inline constexpr size_t kVirtualAddress = 12;
inline constexpr size_t kSizeOfRawData = 16;
inline constexpr size_t kPointerToRawData = 20;
inline constexpr size_t kCharacteristics = 36;

// Resource tree: a directory header, then its entries (name or id, then the offset of a
// subdirectory or a data entry); a data entry gives the bytes' address, size and code page.
inline constexpr size_t kResourceDirectorySize = 16;
inline constexpr size_t kNumberOfNamedEntries = 12;  // 16-bit
inline constexpr size_t kNumberOfIdEntries = 14;     // 16-bit
inline constexpr size_t kResourceEntrySize = 8;
inline constexpr size_t kEntryTarget = 4;  // 32-bit, after the name or id
inline constexpr size_t kDataEntrySize = 16;
inline constexpr size_t kDataEntryRva = 0;
inline constexpr size_t kDataEntrySizeField = 4;
inline constexpr size_t kDataEntryCodePage = 8;

}  // namespace velmora::brand::pe::layout
