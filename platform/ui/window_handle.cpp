// The table from window handles to message procedures (main thread only).
#include "platform/ui/window_handle.h"

#include <unordered_map>

namespace pw {
namespace {

struct Entry {
  TWndMethod proc;
  TWinControl* control = nullptr;
};

std::unordered_map<HWND, Entry>& Table() {
  static std::unordered_map<HWND, Entry> table;
  return table;
}

HWND next_handle = 0x100;

}  // namespace

HWND AllocateHWnd(TWndMethod proc, TWinControl* control) {
  const HWND h = next_handle++;
  Table()[h] = Entry{std::move(proc), control};
  return h;
}

void DeallocateHWnd(HWND handle) { Table().erase(handle); }

bool IsWindow(HWND handle) { return Table().count(handle) != 0; }

TWinControl* FindControl(HWND handle) {
  auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second.control;
}

bool DeliverMessage(HWND handle, TMessage& message) {
  auto it = Table().find(handle);
  if (it == Table().end()) return false;
  // A copy, so that a procedure that frees its own handle does not pull the rug.
  TWndMethod proc = it->second.proc;
  proc(message);
  return true;
}

TWndMethod GetWindowProc(HWND handle) {
  auto it = Table().find(handle);
  return it == Table().end() ? TWndMethod() : it->second.proc;
}

bool SetWindowProc(HWND handle, TWndMethod proc) {
  auto it = Table().find(handle);
  if (it == Table().end() || !proc) return false;
  it->second.proc = std::move(proc);
  return true;
}

}  // namespace pw
