// Shared libraries loaded at run time: open by path, look up exported functions by name, free.
// A library opened here binds all its symbols at once and keeps them to itself, so that a
// missing dependency fails the open rather than a later call.
#ifndef PLATFORM_SYS_DYNAMIC_LIBRARY_H
#define PLATFORM_SYS_DYNAMIC_LIBRARY_H

#include <string>

namespace pw {

// The library's handle, or nullptr with the reason in LastLibraryError.
void* LoadSharedLibrary(const std::string& path);
void FreeSharedLibrary(void* library);
// The address of an exported symbol; nullptr when the library has none of that name.
void* FindLibrarySymbol(void* library, const std::string& name);
// The text of the last failed load or lookup on this thread; a general text when none is known.
std::string LastLibraryError();

}  // namespace pw

#endif  // PLATFORM_SYS_DYNAMIC_LIBRARY_H
