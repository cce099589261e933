// Engine modules: their stored form with its version gate, lock region, kind and character
// set names, the "Modules" information table, and the loading of their libraries and the
// calls into them.
#include "dbengine/catalog/modules.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/value.h"
#include "platform/sys/dynamic_library.h"
#include "platform/sys/version_resource.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace kvn {

namespace {

constexpr std::int32_t kModuleError = 202;
constexpr std::int32_t kEngineCharacterSet = 0;  // the engine works in ANSI
// The answer of GetCharacterSet when the library accepts neither 0 nor 1 or has no such check;
// GetCharacterSetName gives it an empty name.
constexpr std::int32_t kNoCharacterSet = 255;

// The cast is unchecked, so Entry has to match the exported function's signature. A null result is
// not reported here; the code that uses the entry tests for it.
template <typename Entry>
Entry Bind(void* library, const char* name) {
  return reinterpret_cast<Entry>(pw::FindLibrarySymbol(library, name));
}

// The lists whose objects may name a module, in the order they are asked.
std::vector<TKVNConfigObjects*> ModuleReferrers(const TKVNConfig* root) {
  if (root == nullptr) return {};
  // A new list whose objects can name a module belongs here. Collecting, renaming and dropping
  // references all run over this list and would otherwise pass its objects by.
  return {root->Databases(), root->TextFilters(), root->WordGenerators(), root->Migrators()};
}

}  // namespace

void TKVNModule::CollectDependents() {
  for (TKVNConfigObjects* list : ModuleReferrers(Root())) list->RegisterReference(this);
}

void TKVNModule::RenameInDependents(const std::string& new_name) {
  for (TKVNConfigObjects* list : ModuleReferrers(Root())) list->UpdateReferenceName(this, new_name);
}

void TKVNModule::DropFromDependents() {
  for (TKVNConfigObjects* list : ModuleReferrers(Root())) list->DropReference(this);
}

void TKVNModule::RaiseModuleError(const std::string& inner) const {
  throw EKVNException(kModuleError, FormatText("An error occurred with the %s %s (%s)",
                                               {GetKindName(), GetName(), inner}));
}

// Frees the library whatever load_count_ says, so no handle or entry pointer taken from it may be
// used once the module object is gone.
TKVNModule::~TKVNModule() {
  if (library_ != nullptr) pw::FreeSharedLibrary(library_);
}

// The texts of the module's failures all go out through its own error; the calls name it
// directly, so that each of them is known never to return.
void TKVNModule::RaiseLoadError(const std::string& os_error) const {
  TKVNModule::RaiseModuleError(FormatText("The module could not be loaded (OS Error: %s)", {os_error}));
}

void TKVNModule::RaiseCallError(const std::string& entry, const std::string& os_error) const {
  TKVNModule::RaiseModuleError(
      FormatText("An error occurred with the module call %s (OS Error: %s)", {entry, os_error}));
}

void TKVNModule::RaiseExecutionError(const std::string& text) const {
  TKVNModule::RaiseModuleError(FormatText("Execution Error: %s", {text}));
}

// Refuses an empty or absolute path, any backslash, and a piece that is exactly two dots. The
// length test lets names such as "..a" or "a..b" through, because there the dots are part of a
// name.
bool TKVNModule::IsConfinedPath(const std::string& path) {
  if (path.empty() || !IsRelativePath(path) || path.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kPathSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end - start == 2 && path.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// An empty result means there is no path to load: no root, no modules folder, or a path that
// IsConfinedPath refuses. LoadLibrary, ReadVersionTexts and Acquire test for it.
std::string TKVNModule::GetFullPath() const {
  if (Root() == nullptr || Root()->ModulesFolder().empty() || !IsConfinedPath(file_path_))
    return "";
  return AddTrailingBackslash(Root()->ModulesFolder()) + file_path_;
}

// Both texts are assigned even when the path, the version resource or the field is absent; they
// are then empty.
void TKVNModule::ReadVersionTexts() {
  const std::string path = GetFullPath();
  const auto version = path.empty() ? std::nullopt : pw::ReadVersionResource(path);
  file_version_ = version && version->count("FileVersion") ? version->at("FileVersion") : "";
  file_description_ =
      version && version->count("FileDescription") ? version->at("FileDescription") : "";
}

// Returns true when this call tried to load the library, even if that failed; false means it was
// loaded already. The count goes up in either case, so the caller owes one UnloadLibrary(false)
// even after a failed load.
bool TKVNModule::LoadLibrary() {
  ++load_count_;
  if (library_ != nullptr) return false;
  if (Root() != nullptr) Root()->ModuleLoading(this);
  const std::string path = GetFullPath();
  if (path.empty()) return true;  // Acquire reports the path as one that can't be loaded
  ReadVersionTexts();
  library_ = pw::LoadSharedLibrary(path);
  if (library_ == nullptr) return true;
  entries_ = TKVNModuleEntries{};
  entries_.Validate = Bind<TKVNValidateModuleEntry>(library_, "ValidateKVNModule");
  entries_.ValidateCharacterSet =
      Bind<TKVNValidateCharacterSetEntry>(library_, "ValidateKVNModuleCharacterSet");
  entries_.Open = Bind<TKVNOpenModuleEntry>(library_, "OpenKVNModule");
  entries_.GetErrorMsg = Bind<TKVNModuleTextEntry>(library_, "GetKVNModuleErrorMsg");
  entries_.Close = Bind<TKVNCloseModuleEntry>(library_, "CloseKVNModule");
  return true;
}

// Two loads make the count 2: the first UnloadLibrary(false) brings it to 1 and keeps the library,
// the second reaches 0 and frees it. With all set the library goes at once; releases that come
// later find 0, and the count does not turn negative.
void TKVNModule::UnloadLibrary(bool all) {
  if (load_count_ > 0) --load_count_;
  if (!all && load_count_ > 0) return;
  load_count_ = 0;
  // After a failed load there is nothing to free, and the root is not told of an unload.
  if (library_ == nullptr) return;
  pw::FreeSharedLibrary(library_);
  library_ = nullptr;
  // These pointers led into the freed library. Cleared, they are caught by the null tests instead
  // of being called.
  entries_ = TKVNModuleEntries{};
  if (Root() != nullptr) Root()->ModuleUnloaded(this);
}

// The count that LoadLibrary takes is given back in the catch, whichever step failed. A caller
// that gets an exception therefore holds nothing and must not release; after a normal return it
// owes one release.
void TKVNModule::Acquire(std::int32_t kind) {
  try {
    const bool loaded_now = LoadLibrary();
    if (loaded_now && library_ == nullptr) {
      if (Root() != nullptr) Root()->ModuleLoadFailed(this, kModuleError);
      RaiseLoadError(GetFullPath().empty()
                         ? "The module path lies outside the modules folder"
                         : pw::LastLibraryError());
    }
    // Kind 0 asks for the library alone, without validation or the entries of a kind.
    if (kind == 0) return;
    ValidateModule(kind);
    if (loaded_now) BindEntryPoints(kind);
  } catch (...) {
    UnloadLibrary(false);
    throw;
  }
}

// A library without ValidateKVNModule counts as refusing the kind. The character set check is
// optional: a library that does not export it passes, while one that does must accept the engine's
// set.
void TKVNModule::ValidateModule(std::int32_t kind) {
  if (entries_.Validate == nullptr || !entries_.Validate(kind))
    RaiseModuleError(FormatText("The module is not a %s module", {GetModuleTypeName(kind)}));
  if (entries_.ValidateCharacterSet != nullptr &&
      !entries_.ValidateCharacterSet(kEngineCharacterSet))
    RaiseModuleError(FormatText("The module is not compiled to use the %s character set",
                                {GetCharacterSetName(kEngineCharacterSet)}));
}

// A missing export is not reported here; its pointer stays null until a call needs it. A migrator
// library without GetKVNViewNames thus fails when the views are asked for, not when it is loaded.
// The strings must match the exported names exactly.
void TKVNModule::BindEntryPoints(std::int32_t kind) {
  switch (kind) {
    case kModuleExternalRoutines:
      entries_.CallRoutine = Bind<TKVNCallRoutineEntry>(library_, "CallKVNRoutine");
      entries_.GetOutputParams = Bind<TKVNModuleBytesEntry>(library_, "GetKVNOutputParams");
      break;
    case kModuleTextFilter:
      entries_.CallTextFilter = Bind<TKVNCallTextFilterEntry>(library_, "CallKVNTextFilter");
      entries_.GetOutputText = Bind<TKVNModuleTextEntry>(library_, "GetKVNOutputText");
      break;
    case kModuleWordGenerator:
      entries_.CallWordGenerator =
          Bind<TKVNCallWordGeneratorEntry>(library_, "CallKVNWordGenerator");
      break;
    case kModuleMigrator:
      entries_.GetParams = Bind<TKVNModuleBytesEntry>(library_, "GetKVNParams");
      entries_.SetParams = Bind<TKVNSetParamsEntry>(library_, "SetKVNParams");
      entries_.GetTableNames = Bind<TKVNModuleTextEntry>(library_, "GetKVNTableNames");
      entries_.GetViewNames = Bind<TKVNModuleTextEntry>(library_, "GetKVNViewNames");
      entries_.GetFunctionNames = Bind<TKVNModuleTextEntry>(library_, "GetKVNFunctionNames");
      entries_.GetProcedureNames = Bind<TKVNModuleTextEntry>(library_, "GetKVNProcedureNames");
      entries_.GetIndexNames = Bind<TKVNNamedTextEntry>(library_, "GetKVNIndexNames");
      entries_.GetTriggerNames = Bind<TKVNNamedTextEntry>(library_, "GetKVNTriggerNames");
      entries_.GetCreateTableStatement =
          Bind<TKVNNamedTextEntry>(library_, "GetKVNCreateTableStatement");
      entries_.GetCreateViewStatement =
          Bind<TKVNNamedTextEntry>(library_, "GetKVNCreateViewStatement");
      entries_.GetCreateFunctionStatement =
          Bind<TKVNNamedTextEntry>(library_, "GetKVNCreateFunctionStatement");
      entries_.GetCreateProcedureStatement =
          Bind<TKVNNamedTextEntry>(library_, "GetKVNCreateProcedureStatement");
      entries_.GetCreateIndexStatement =
          Bind<TKVNTableObjectTextEntry>(library_, "GetKVNCreateIndexStatement");
      entries_.GetCreateTriggerStatement =
          Bind<TKVNTableObjectTextEntry>(library_, "GetKVNCreateTriggerStatement");
      entries_.GetRowsToInsert = Bind<TKVNRowsToInsertEntry>(library_, "GetKVNRowsToInsert");
      entries_.GetInsertStatement = Bind<TKVNNamedTextEntry>(library_, "GetKVNInsertStatement");
      break;
    default: break;
  }
}

// Asks about one kind after another and answers with the first accepted, so a library that accepts
// two reports the earlier in this order. 0 means that none was accepted or that the library could
// not be loaded, which raises no error here.
std::int32_t TKVNModule::GetModuleType() {
  LoadLibrary();
  std::int32_t kind = 0;
  if (entries_.Validate != nullptr)
    for (std::int32_t candidate : {kModuleExternalRoutines, kModuleTextFilter,
                                   kModuleWordGenerator, kModuleMigrator})
      if (entries_.Validate(candidate)) {
        kind = candidate;
        break;
      }
  UnloadLibrary(false);
  return kind;
}

// A library that cannot be loaded has type 0 and so ends in this message, not in a load error.
void TKVNModule::CheckModuleType(std::int32_t kind) {
  if (GetModuleType() != kind)
    RaiseModuleError(FormatText("The module is not a %s module", {GetModuleTypeName(kind)}));
}

// Tries 0 before 1, so a library that accepts both reports ANSI. One without the check gives
// kNoCharacterSet, although ValidateModule lets it pass.
std::int32_t TKVNModule::GetCharacterSet() {
  LoadLibrary();
  std::int32_t character_set = kNoCharacterSet;
  if (entries_.ValidateCharacterSet != nullptr)
    for (std::int32_t candidate : {0, 1})
      if (entries_.ValidateCharacterSet(candidate)) {
        character_set = candidate;
        break;
      }
  UnloadLibrary(false);
  return character_set;
}

// The name serves the error text alone, so it has to be the one the entry was bound under; the
// compiler cannot check the pair.
template <typename Entry>
Entry TKVNModule::Need(Entry entry, const char* name) const {
  if (entry == nullptr) RaiseCallError(name, pw::LastLibraryError());
  return entry;
}

// RaiseModuleCallError comes back only for a null handle; for any other it throws, with the
// library's own text when that can be read.
void TKVNModule::CheckCall(void* handle, bool result) {
  if (result) return;
  RaiseModuleCallError(handle);
  // A library that reports a failure without a handle to ask still failed.
  RaiseExecutionError("");
}

// Makes its two calls itself instead of using TwoCallText, which reports failures through
// CheckCall and so leads back here: a library whose message call fails would recurse without end.
// Here that failure becomes a call error.
void TKVNModule::RaiseModuleCallError(void* handle) {
  if (handle == nullptr) return;
  auto get = Need(entries_.GetErrorMsg, "GetKVNModuleErrorMsg");
  std::int32_t size = 0;
  if (!get(handle, nullptr, &size) || size < 0)
    RaiseCallError("GetKVNModuleErrorMsg", pw::LastLibraryError());
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !get(handle, text.data(), &size))
    RaiseCallError("GetKVNModuleErrorMsg", pw::LastLibraryError());
  // The second call may change the size. With 10 announced, 6 cuts the text to 6, 20 leaves it at
  // 10 and a negative size empties it.
  text.resize(std::min(text.size(), static_cast<std::size_t>(std::max(size, 0))));
  if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  RaiseExecutionError(text);
}

// There is no handle yet to ask for the library's message, so a failure carries the OS error and
// does not go through CheckCall.
void* TKVNModule::OpenHandle() {
  void* handle = nullptr;
  if (entries_.Open == nullptr || !entries_.Open(&handle))
    RaiseCallError("OpenKVNModule", pw::LastLibraryError());
  return handle;
}

void TKVNModule::CloseHandle(void*& handle) {
  if (handle == nullptr) return;
  void* closing = handle;
  // The caller's handle is cleared before the call, so that after a failed close another
  // CloseHandle returns at once and does not close the same handle twice.
  handle = nullptr;
  if (entries_.Close == nullptr || !entries_.Close(closing))
    RaiseCallError("CloseKVNModule", pw::LastLibraryError());
}

// Acquire stands outside the try because it gives back its own count on failure; a second release
// could take away a load that another user holds. Once it has succeeded, a failed open must
// release.
void* TKVNModule::AcquireHandle(std::int32_t kind) {
  Acquire(kind);
  try {
    return OpenHandle();
  } catch (...) {
    Release();
    throw;
  }
}

// The handle is closed first, since closing runs code of the library that the release may unload.
// Either way there is one release, and a failed close is still reported after it.
void TKVNModule::CloseAndRelease(void*& handle) {
  try {
    CloseHandle(handle);
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

// The get function hides the arguments that differ between entries, so the text readers share one
// sequence. A size of zero or less ends it after the first call with an empty text. Both calls are
// checked, as the library can fail at either.
std::string TKVNModule::TwoCallText(void* handle,
                                    const std::function<bool(char*, std::int32_t*)>& get) {
  std::int32_t size = 0;
  CheckCall(handle, get(nullptr, &size));
  if (size <= 0) return "";
  std::string text(static_cast<std::size_t>(size), '\0');
  CheckCall(handle, get(text.data(), &size));
  text.resize(std::min(text.size(), static_cast<std::size_t>(std::max(size, 0))));
  if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

std::string TKVNModule::ReadText(void* handle, TKVNModuleTextEntry entry, const char* name) {
  auto get = Need(entry, name);
  return TwoCallText(handle, [&](char* buffer, std::int32_t* size) {
    return get(handle, buffer, size);
  });
}

std::string TKVNModule::ReadNamedText(void* handle, TKVNNamedTextEntry entry, const char* name,
                                      const std::string& object) {
  auto get = Need(entry, name);
  return TwoCallText(handle, [&](char* buffer, std::int32_t* size) {
    return get(handle, object.c_str(), buffer, size);
  });
}

std::string TKVNModule::ReadTableObjectText(void* handle, TKVNTableObjectTextEntry entry,
                                            const char* name, const std::string& table,
                                            const std::string& object) {
  auto get = Need(entry, name);
  return TwoCallText(handle, [&](char* buffer, std::int32_t* size) {
    return get(handle, table.c_str(), object.c_str(), buffer, size);
  });
}

// Unlike a text, the block is not cut at a zero byte, which is ordinary data here. A size of zero
// or less leaves the stream empty; if the first call fails, the stream keeps what it held.
void TKVNModule::ReadBytes(void* handle, TKVNModuleBytesEntry entry, const char* name,
                           TKVNMemoryStream& into) {
  auto get = Need(entry, name);
  std::int32_t size = 0;
  CheckCall(handle, get(handle, nullptr, &size));
  into.Clear();
  if (size <= 0) return;
  into.SetSize(size);
  CheckCall(handle, get(handle, into.GetMemory(), &size));
  // Keeps the size within what was allocated: with 100 bytes announced, a later answer of 60
  // shortens the block and 140 leaves it at 100.
  into.SetSize(std::clamp<std::int64_t>(size, 0, into.GetSize()));
  into.SetPosition(0);
}

// The input block is the number of values followed by the values in order. Three values give a 3
// and three value streams; no values give no block at all, a null pointer with size 0, not a count
// of 0.
void TKVNModule::CallRoutine(void* handle, const std::string& routine,
                             const std::vector<TKVNValue*>& values,
                             const std::vector<TKVNValue*>& outputs) {
  auto call = Need(entries_.CallRoutine, "CallKVNRoutine");
  TKVNMemoryStream block;
  if (!values.empty()) {
    block.WriteInt32(static_cast<std::int32_t>(values.size()));
    // The module reads plain value streams, whatever a parameter value adds to its own.
    for (TKVNValue* value : values) value->TKVNValue::SaveToStream(block);
  }
  const auto size = static_cast<std::int32_t>(block.GetSize());
  CheckCall(handle, call(handle, routine.c_str(), size > 0 ? block.GetMemory() : nullptr, size));
  TKVNMemoryStream results;
  // The results are fetched even when outputs is empty, so the library has to export this entry in
  // any case.
  ReadBytes(handle, entries_.GetOutputParams, "GetKVNOutputParams", results);
  if (results.GetSize() == 0) return;
  // No count or name is read from the results: the outputs are filled in the order given, which
  // must be the order the library writes. An empty result leaves them as they were.
  for (TKVNValue* output : outputs) output->TKVNValue::LoadFromStream(results);
}

// The library holds the filtered text under the handle between the two steps, so no other text may
// be filtered through that handle in between.
std::string TKVNModule::CallTextFilter(void* handle, const std::string& filter_type,
                                       const std::string& text) {
  auto call = Need(entries_.CallTextFilter, "CallKVNTextFilter");
  CheckCall(handle, call(handle, filter_type.c_str(), text.c_str(),
                         static_cast<std::int32_t>(text.size())));
  return ReadText(handle, entries_.GetOutputText, "GetKVNOutputText");
}

// A call moves position on, so the word is fetched in one call with a buffer of fixed size. For
// the next word the caller passes the same position variable again, unchanged.
std::string TKVNModule::CallWordGenerator(void* handle, std::int32_t collation,
                                          const std::string& text, std::int32_t& position,
                                          bool wildcards) {
  auto call = Need(entries_.CallWordGenerator, "CallKVNWordGenerator");
  std::string word(static_cast<std::size_t>(kModuleWordCapacity), '\0');
  std::int32_t length = 0;
  CheckCall(handle, call(handle, collation, text.c_str(), static_cast<std::int32_t>(text.size()),
                         word.data(), kModuleWordCapacity, &length, &position,
                         wildcards ? 1 : 0));
  // A reported length of 1500 is held to the 1024 bytes of the buffer, and a negative one gives an
  // empty word.
  word.resize(static_cast<std::size_t>(std::clamp(length, 0, kModuleWordCapacity)));
  return word;
}

void TKVNModule::GetParams(void* handle, TKVNMemoryStream& params) {
  ReadBytes(handle, entries_.GetParams, "GetKVNParams", params);
}

void TKVNModule::SetParams(void* handle, TKVNMemoryStream& params) {
  auto set = Need(entries_.SetParams, "SetKVNParams");
  CheckCall(handle, set(handle, params.GetMemory(), static_cast<std::int32_t>(params.GetSize())));
}

std::string TKVNModule::GetTableNames(void* handle) {
  return ReadText(handle, entries_.GetTableNames, "GetKVNTableNames");
}

std::string TKVNModule::GetViewNames(void* handle) {
  return ReadText(handle, entries_.GetViewNames, "GetKVNViewNames");
}

std::string TKVNModule::GetFunctionNames(void* handle) {
  return ReadText(handle, entries_.GetFunctionNames, "GetKVNFunctionNames");
}

std::string TKVNModule::GetProcedureNames(void* handle) {
  return ReadText(handle, entries_.GetProcedureNames, "GetKVNProcedureNames");
}

std::string TKVNModule::GetIndexNames(void* handle, const std::string& table) {
  return ReadNamedText(handle, entries_.GetIndexNames, "GetKVNIndexNames", table);
}

std::string TKVNModule::GetTriggerNames(void* handle, const std::string& table) {
  return ReadNamedText(handle, entries_.GetTriggerNames, "GetKVNTriggerNames", table);
}

std::string TKVNModule::GetCreateTableStatement(void* handle, const std::string& table) {
  return ReadNamedText(handle, entries_.GetCreateTableStatement, "GetKVNCreateTableStatement",
                       table);
}

std::string TKVNModule::GetCreateViewStatement(void* handle, const std::string& view) {
  return ReadNamedText(handle, entries_.GetCreateViewStatement, "GetKVNCreateViewStatement",
                       view);
}

std::string TKVNModule::GetCreateFunctionStatement(void* handle, const std::string& function) {
  return ReadNamedText(handle, entries_.GetCreateFunctionStatement,
                       "GetKVNCreateFunctionStatement", function);
}

std::string TKVNModule::GetCreateProcedureStatement(void* handle,
                                                    const std::string& procedure) {
  return ReadNamedText(handle, entries_.GetCreateProcedureStatement,
                       "GetKVNCreateProcedureStatement", procedure);
}

std::string TKVNModule::GetCreateIndexStatement(void* handle, const std::string& table,
                                                const std::string& index) {
  return ReadTableObjectText(handle, entries_.GetCreateIndexStatement,
                             "GetKVNCreateIndexStatement", table, index);
}

std::string TKVNModule::GetCreateTriggerStatement(void* handle, const std::string& table,
                                                  const std::string& trigger) {
  return ReadTableObjectText(handle, entries_.GetCreateTriggerStatement,
                             "GetKVNCreateTriggerStatement", table, trigger);
}

// The count is passed on as the library gives it. Callers have to cope with zero, a negative
// number or more rows than statements, as Migrate does.
std::int32_t TKVNModule::GetRowsToInsert(void* handle, const std::string& table) {
  auto get = Need(entries_.GetRowsToInsert, "GetKVNRowsToInsert");
  std::int32_t count = 0;
  CheckCall(handle, get(handle, table.c_str(), &count));
  return count;
}

// A statement takes two calls of the entry, one for its size and one for its text, so the library
// may move to the next row only on the second.
std::string TKVNModule::GetInsertStatement(void* handle, const std::string& table) {
  return ReadNamedText(handle, entries_.GetInsertStatement, "GetKVNInsertStatement", table);
}

std::int64_t TKVNModule::MemorySize() const {
  return TKVNLockableConfigObject::MemorySize() + static_cast<std::int64_t>(file_path_.size());
}

// The number is not copied, so the target keeps its own lock region. From an object that is not a
// module, just the base part is taken.
void TKVNModule::Assign(const TKVNConfigObject& other) {
  TKVNLockableConfigObject::Assign(other);
  const auto* module = dynamic_cast<const TKVNModule*>(&other);
  if (module != nullptr) file_path_ = module->file_path_;
}

void TKVNModule::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNLockableConfigObject::SaveToStream(stream, structure_only);
  stream.WriteString(file_path_, 0, false);
  stream.WriteInt32(number_);
}

// Configurations written before 2.04 store no module number.
void TKVNModule::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNLockableConfigObject::LoadFromStream(stream);
  file_path_ = stream.ReadString(false);
  number_ = GetVersion() >= kVersion204 ? stream.ReadInt32() : 0;
}

// The region follows from number_ and the lock type. GetLockLength must pass the same arguments,
// or offset and length would describe different regions.
std::int32_t TKVNModule::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Module, number_, lock_type).Offset;
}

std::int32_t TKVNModule::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Module, number_, lock_type).Length;
}

std::string TKVNModule::GetModuleTypeName(std::int32_t kind) {
  switch (kind) {
    case kModuleExternalRoutines: return "External Routines";
    case kModuleTextFilter: return "Text Filter";
    case kModuleWordGenerator: return "Word Generator";
    case kModuleMigrator: return "Migrator";
    default: return "";
  }
}

std::string TKVNModule::GetCharacterSetName(std::int32_t character_set) {
  switch (character_set) {
    case 0: return "ANSI";
    case 1: return "Unicode";
    default: return "";
  }
}

void TKVNModule::SetFilePath(const std::string& path) {
  if (EqualsIgnoreCase(path, file_path_)) return;
  file_path_ = path;
  SetModified(true);
}

void TKVNModule::SetNumber(std::int32_t number) {
  if (number == number_) return;
  number_ = number;
  SetModified(true);
}

TKVNConfigObject* TKVNModules::CreateObject() { return new TKVNModule(Root()); }

// FileVersion and FileDescription are not in the stored form; ReadVersionTexts takes them from the
// library file.
void TKVNModules::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoVarChar("FilePath", 255, true),
       InfoVarChar("FileVersion", 15, true), InfoClob("FileDescription"),
       InfoVarChar("Type", 30, true), InfoVarChar("CharacterSet", 30, true)},
      {"Name"});
}

}  // namespace kvn
