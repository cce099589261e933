// The functions a module library exports, as the engine calls them. Every call answers true
// on success. Texts and byte blocks come back in two calls: first with a null buffer, which
// sets the size, then with a buffer of that size. Handles are the library's own.
#ifndef DBENGINE_CATALOG_MODULE_ENTRY_POINTS_H
#define DBENGINE_CATALOG_MODULE_ENTRY_POINTS_H

#include <cstdint>

namespace kvn {

extern "C" {

// Every kind.
using TKVNValidateModuleEntry = bool (*)(std::int32_t kind);
using TKVNValidateCharacterSetEntry = bool (*)(std::int32_t character_set);
using TKVNOpenModuleEntry = bool (*)(void** handle);
using TKVNCloseModuleEntry = bool (*)(void* handle);
using TKVNModuleTextEntry = bool (*)(void* handle, char* buffer, std::int32_t* size);

// External routines: the input block holds every parameter value as a value list.
using TKVNCallRoutineEntry = bool (*)(void* handle, const char* routine, const void* block,
                                      std::int32_t size);
using TKVNModuleBytesEntry = bool (*)(void* handle, void* buffer, std::int32_t* size);

// Text filters.
using TKVNCallTextFilterEntry = bool (*)(void* handle, const char* filter_type, const char* text,
                                         std::int32_t length);

// Word generators: the next word of the text from the position on, which the call advances.
using TKVNCallWordGeneratorEntry = bool (*)(void* handle, std::int32_t collation,
                                            const char* text, std::int32_t length, char* word,
                                            std::int32_t word_capacity,
                                            std::int32_t* word_length, std::int32_t* position,
                                            std::uint8_t wildcards);

// Migrators.
using TKVNSetParamsEntry = bool (*)(void* handle, const void* buffer, std::int32_t size);
using TKVNNamedTextEntry = bool (*)(void* handle, const char* name, char* buffer,
                                    std::int32_t* size);
using TKVNTableObjectTextEntry = bool (*)(void* handle, const char* table, const char* name,
                                          char* buffer, std::int32_t* size);
using TKVNRowsToInsertEntry = bool (*)(void* handle, const char* table, std::int32_t* count);

}  // extern "C"

// The longest word a word generator hands back.
inline constexpr std::int32_t kModuleWordCapacity = 1024;

}  // namespace kvn

#endif  // DBENGINE_CATALOG_MODULE_ENTRY_POINTS_H
