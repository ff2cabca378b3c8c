#pragma once
// Windows inside a window: a frame holds one client window of the class
// "MDICLIENT", and the client holds document windows (WS_EX_MDICHILD). The
// client keeps one document active, maximises one to fill its client area
// (the frame's caption then names it), minimises documents to captions at
// its bottom edge, restores them, and gives itself scroll ranges that reach
// the documents standing outside its client area.
//
// The frame passes the messages it does not handle to DefFrameProc and a
// document to DefMDIChildProc; ShowWindow of a document maximises,
// minimises and restores it inside its client.
#include "platform/win/Types.h"

namespace win {

// Makes the "MDICLIENT" class known (once; later calls do nothing).
void RegisterMdiClientClass();

// The W forms take and give text (the frame's and documents' captions) as
// UTF-16, for Unicode windows.
LRESULT DefFrameProcA(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefFrameProcW(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcA(HWND child, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcW(HWND child, UINT msg, WPARAM wParam, LPARAM lParam);
// DefFrameProcW with the window's own client (its "MDICLIENT" child, once
// it has one; DefWindowProcW before), in the shape of a window procedure:
// the default procedure of a Unicode window that may be a frame. Like the
// document procedures, callers of the other kind reach it with their text
// converted.
LRESULT DefFrameWindowProcW(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam);

// Makes a document window of the class in `client` (WS_EX_MDICHILD, a child
// whatever the style says); `param` reaches WM_CREATE as the creation
// parameter. A visible one becomes the active document. Null, with the last
// error set, when `client` is no document client or the window cannot be
// made.
HWND CreateMDIWindowW(const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y, int width, int height,
                      HWND client, HINSTANCE instance, LPARAM param);

// The client a document lives in, or null when the window is not one.
HWND MdiClientOf(HWND child);

}  // namespace win
