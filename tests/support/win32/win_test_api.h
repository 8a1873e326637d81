#pragma once
// The Windows headers of the test support: the platform layer's one include of windows.h,
// then the headers that build on it.

#include "platform/win32/win_api.h"
//
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <tlhelp32.h>
