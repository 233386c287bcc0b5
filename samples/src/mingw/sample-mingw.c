// SPDX-License-Identifier: MIT
/*
 * sample-mingw.c - a second small 32-bit Windows library for the image
 * report tools, linked by the GNU tool chain.  As with sample.c no
 * system headers are used: the types and the imports are declared here.
 *
 * Imports: KERNEL32.dll by name, OLEAUT32.dll by ordinal only.
 * Exports: see sample-mingw.def.
 */

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef unsigned short WCHAR;
typedef WCHAR *BSTR;
typedef void *HANDLE;
typedef void *HMODULE;

#define IMPORT __declspec(dllimport)
#define STDCALL __stdcall

/* KERNEL32.dll */
IMPORT DWORD STDCALL GetTickCount(void);
IMPORT DWORD STDCALL GetCurrentProcessId(void);
IMPORT void STDCALL Sleep(DWORD milliseconds);
IMPORT BOOL STDCALL CloseHandle(HANDLE handle);
IMPORT int STDCALL lstrcmpA(const char *a, const char *b);

/* OLEAUT32.dll, by ordinal */
IMPORT BSTR STDCALL SysAllocString(const WCHAR *text);
IMPORT void STDCALL SysFreeString(BSTR text);
IMPORT UINT STDCALL SysStringLen(BSTR text);

static const WCHAR probe_text[] = { 'p', 'r', 'o', 'b', 'e', 0 };
static const char *const level_names[] = { "low", "medium", "high" };

int mingw_calls;
static DWORD started_at = 1;

BOOL STDCALL DllMain(HMODULE module, DWORD reason, void *reserved)
{
    (void)module;
    (void)reserved;
    if (reason == 1)
        started_at = GetTickCount();
    return 1;
}

DWORD mingw_uptime(void)
{
    ++mingw_calls;
    return GetTickCount() - started_at;
}

DWORD mingw_process(void)
{
    ++mingw_calls;
    return GetCurrentProcessId();
}

void mingw_pause(DWORD milliseconds)
{
    ++mingw_calls;
    Sleep(milliseconds);
}

BOOL mingw_close(HANDLE handle)
{
    ++mingw_calls;
    return CloseHandle(handle);
}

int mingw_level(const char *name)
{
    int i;
    ++mingw_calls;
    for (i = 0; i < 3; ++i)
        if (lstrcmpA(name, level_names[i]) == 0)
            return i;
    return -1;
}

UINT mingw_probe_length(void)
{
    BSTR text;
    UINT length;
    ++mingw_calls;
    text = SysAllocString(probe_text);
    length = SysStringLen(text);
    SysFreeString(text);
    return length;
}
