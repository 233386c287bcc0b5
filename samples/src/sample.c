// SPDX-License-Identifier: MIT
/*
 * sample.c - a small 32-bit Windows library used as a fixture for the
 * image report tools.  It is built without any system headers, so every
 * type and every imported function it uses is declared here.
 *
 * What the image is meant to carry:
 *   - named exports, one export by ordinal only, one forwarded export
 *     and one exported variable (see sample.def);
 *   - imports from KERNEL32.dll and USER32.dll by name and from
 *     WS2_32.dll mostly by ordinal (see the module .def files);
 *   - base relocations: every call through the import address table
 *     and the pointer tables below refer to absolute addresses;
 *   - resources (see sample.rc).
 */

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef unsigned long SIZE_T;
typedef unsigned short USHORT;
typedef unsigned long ULONG;
typedef void *HANDLE;
typedef void *HMODULE;
typedef void *HWND;

#define IMPORT __declspec(dllimport)
/* The exports and their ordinals are listed in sample.def. */
#define EXPORT
#define STDCALL __stdcall

/* KERNEL32.dll, imported by name */
IMPORT HANDLE STDCALL GetProcessHeap(void);
IMPORT void *STDCALL HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
IMPORT BOOL STDCALL HeapFree(HANDLE heap, DWORD flags, void *mem);
IMPORT int STDCALL lstrlenA(const char *text);
IMPORT void STDCALL OutputDebugStringA(const char *text);
IMPORT BOOL STDCALL DisableThreadLibraryCalls(HMODULE module);

/* USER32.dll, imported by name */
IMPORT int STDCALL LoadStringA(HMODULE module, UINT id, char *buffer, int size);
IMPORT int STDCALL MessageBoxA(HWND owner, const char *text,
                               const char *caption, UINT type);

/* WS2_32.dll: the byte order helpers by ordinal, the error query by name */
IMPORT USHORT STDCALL htons(USHORT value);
IMPORT ULONG STDCALL htonl(ULONG value);
IMPORT USHORT STDCALL ntohs(USHORT value);
IMPORT ULONG STDCALL ntohl(ULONG value);
IMPORT int STDCALL WSAGetLastError(void);

#define DLL_PROCESS_ATTACH 1
#define STRING_GREETING 1
#define STRING_CAPTION 2

static HMODULE this_module;

/* Exported variable: one more than the number of calls into the library. */
EXPORT int sample_counter = 1;

/* Fixed texts, reached through a table of absolute pointers. */
static const char *const fallback_texts[] = {
    "Hello from the sample library",
    "Sample notice",
    "unknown message",
};

static char greeting_buffer[128];

BOOL STDCALL DllMain(HMODULE module, DWORD reason, void *reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        this_module = module;
        DisableThreadLibraryCalls(module);
    }
    return 1;
}

EXPORT int sample_add(int a, int b)
{
    ++sample_counter;
    return a + b;
}

EXPORT void sample_free(void *mem)
{
    ++sample_counter;
    if (mem)
        HeapFree(GetProcessHeap(), 0, mem);
}

EXPORT const char *sample_greeting(UINT id)
{
    ++sample_counter;
    if (LoadStringA(this_module, id, greeting_buffer,
                    (int)sizeof greeting_buffer) > 0)
        return greeting_buffer;
    if (id == STRING_GREETING || id == STRING_CAPTION)
        return fallback_texts[id - 1];
    return fallback_texts[2];
}

/* Exported by ordinal only. */
EXPORT int sample_hidden(void)
{
    ++sample_counter;
    return 0x5A17;
}

EXPORT ULONG sample_net_order(ULONG value, USHORT port)
{
    ++sample_counter;
    if (WSAGetLastError() != 0)
        return 0;
    return ntohl(htonl(value)) ^ (ULONG)ntohs(htons(port));
}

EXPORT int sample_notify(const char *text)
{
    ++sample_counter;
    OutputDebugStringA(text);
    return MessageBoxA(0, text, sample_greeting(STRING_CAPTION), 0x40);
}

EXPORT int sample_strlen(const char *text)
{
    ++sample_counter;
    return lstrlenA(text);
}

/* Dispatch table of absolute code addresses (more base relocations). */
typedef int (*int_op)(int, int);
static int sample_sub(int a, int b) { return a - b; }
static const int_op operations[] = { sample_add, sample_sub };

EXPORT int sample_apply(int which, int a, int b)
{
    ++sample_counter;
    return operations[which & 1](a, b);
}
