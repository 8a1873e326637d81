#pragma once
// The one include of the Windows headers for the test support: Winsock before windows.h,
// and without the min/max macros that break the standard library.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <winsock2.h>
// (Winsock first, then windows.h, then the headers that build on it)
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <tlhelp32.h>
