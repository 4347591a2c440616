// Basic Win32-shaped types of the platform layer.
//
// The libraries and the viewer were designed against the Windows interfaces;
// this layer offers the few names they use, with the same meanings, on Linux.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint32_t COLORREF;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef int INT;
typedef short SHORT;
typedef unsigned long ULONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
// Wide texts are UTF-16, as in the Windows interfaces (dialog templates, the
// picture service's file names).
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handles: each is a distinct pointer type, as on Windows.
#define BRANTHOLME_DECLARE_HANDLE(name) struct name##__; typedef struct name##__* name
BRANTHOLME_DECLARE_HANDLE(HWND);
BRANTHOLME_DECLARE_HANDLE(HDC);
BRANTHOLME_DECLARE_HANDLE(HINSTANCE);
BRANTHOLME_DECLARE_HANDLE(HBRUSH);
BRANTHOLME_DECLARE_HANDLE(HPEN);
BRANTHOLME_DECLARE_HANDLE(HFONT);
BRANTHOLME_DECLARE_HANDLE(HBITMAP);
BRANTHOLME_DECLARE_HANDLE(HPALETTE);
BRANTHOLME_DECLARE_HANDLE(HRGN);
BRANTHOLME_DECLARE_HANDLE(HCURSOR);
BRANTHOLME_DECLARE_HANDLE(HICON);
BRANTHOLME_DECLARE_HANDLE(HMENU);
BRANTHOLME_DECLARE_HANDLE(HDROP);
BRANTHOLME_DECLARE_HANDLE(HGLOBAL);
typedef void* HGDIOBJ;

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c) & 0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xFFFF))
#define MAKELONG(a, b) ((LONG)(((WORD)(((uintptr_t)(a)) & 0xFFFF)) | ((DWORD)((WORD)(((uintptr_t)(b)) & 0xFFFF))) << 16))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
