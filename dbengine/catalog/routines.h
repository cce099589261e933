// Stored procedures and functions: their parameters and result, a body in the engine's
// procedural SQL or an implementation in an external-routines module, the owner, privileges and
// object version of every schema object, and the number that selects each routine's lock
// region. Invariants: a function's result has mode 4 and the name "Result", a procedure's
// result is nameless with every attribute 0; a procedure and a function of one schema never
// share a name; every change that marks the catalog modified gives the routine the catalog's
// current syntax version.
#ifndef DBENGINE_CATALOG_ROUTINES_H
#define DBENGINE_CATALOG_ROUTINES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"

namespace kvn {

class TKVNModule;
class TKVNRoutine;
class TKVNValue;

inline constexpr std::int32_t kParamModeNone = 0;
inline constexpr std::int32_t kParamModeIn = 1;
inline constexpr std::int32_t kParamModeOut = 2;
inline constexpr std::int32_t kParamModeInOut = 3;
inline constexpr std::int32_t kParamModeResult = 4;

inline constexpr std::int32_t kRoutineSQL = 0;
inline constexpr std::int32_t kRoutineExternal = 1;

// "Unknown", "In", "Out", "InOut" as the information tables show a mode.
std::string ParamModeName(std::int32_t mode);

class TKVNRoutineParam : public TKVNCatalogObject {
 public:
  using TKVNCatalogObject::TKVNCatalogObject;

  std::string GetKindName() const override { return "routine parameter"; }
  void Assign(const TKVNConfigObject& other) override;
  // The seven values only.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  // Each stores its value under the engine's type rules and marks the catalog modified only
  // when something changed.
  void SetMode(std::int32_t mode);
  void SetDataType(std::int32_t type);
  void SetSubType(std::int32_t sub_type);
  void SetLength(std::int32_t length);
  void SetScale(std::int32_t scale);
  void SetCollation(std::int32_t collation);
  // Mode 0, no name, every attribute 0.
  void Clear();

  std::int32_t Mode() const { return mode_; }
  std::int32_t DataType() const { return data_type_; }
  std::int32_t SubType() const { return sub_type_; }
  std::int32_t Length() const { return length_; }
  std::int32_t DataSize() const { return data_size_; }
  std::int32_t Scale() const { return scale_; }
  std::int32_t Collation() const { return collation_; }

 private:
  std::int32_t mode_ = kParamModeNone;
  std::int32_t data_type_ = 0;
  std::int32_t sub_type_ = 0;
  std::int32_t length_ = 0;
  std::int32_t data_size_ = 0;
  std::int32_t scale_ = 0;
  std::int32_t collation_ = 0;
};

class TKVNRoutineParams : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "routine parameter"; }
  TKVNConfigObject* CreateObject() override;
  TKVNRoutineParam* GetParam(std::int32_t index) const {
    return static_cast<TKVNRoutineParam*>(Item(index));
  }
};

// The information tables of procedures' and functions' parameters and grants; a routine's own
// lists are the plain ones.
class TKVNProcedureParams : public TKVNRoutineParams {
 public:
  using TKVNRoutineParams::TKVNRoutineParams;
  std::string GetSystemTableName() const override { return "ProcedureParams"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNFunctionParams : public TKVNRoutineParams {
 public:
  using TKVNRoutineParams::TKVNRoutineParams;
  std::string GetSystemTableName() const override { return "FunctionParams"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNProcedurePrivileges : public TKVNPrivileges {
 public:
  using TKVNPrivileges::TKVNPrivileges;
  std::string GetSystemTableName() const override { return "ProcedurePrivileges"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNFunctionPrivileges : public TKVNPrivileges {
 public:
  using TKVNPrivileges::TKVNPrivileges;
  std::string GetSystemTableName() const override { return "FunctionPrivileges"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

// A routine's body. Bodies written before 2.04 are parsed under that version's name rules until
// the routine is changed.
class TKVNRoutineBody : public TKVNCatalogRoutine {
 public:
  TKVNRoutineBody(TKVNRoutine* routine, bool function);

  std::string GetDescription() const override { return function_ ? "function" : "procedure"; }
  void AddFunctionReference(TKVNExprToken* node) override;
  void AddProcedureReference(TKVNExprToken* node) override;
  void AfterPrepare() override;
  void AfterUnprepare() override;

 protected:
  TKVNExprToken* ParseText(TKVNExprParser& parser) override;
  std::int32_t ParseOptions() const override;

 private:
  TKVNRoutine* routine_;  // the owner; not owned
  bool function_;
};

class TKVNRoutine : public TKVNPrivilegedSchemaObject {
 public:
  // Owned by the "System" user, or by the owner given.
  TKVNRoutine(TKVNConfig* root, TKVNCatalogLink* catalog, bool function);
  TKVNRoutine(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner, bool function);
  // Closes an open external handle.
  ~TKVNRoutine() override;

  // Marking modified also moves the syntax version to the catalog's.
  void SetModified(bool flag) override;
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "routine"; }
  void ResetReferences() override;
  // The schema's tables and views and its routines are asked whether they call the routine.
  void CollectDependents() override;
  void RenameInDependents(const std::string& new_name) override;
  // A routine depends on the functions and procedures its body calls and on its module; their
  // renames are written into its body's text or its module name.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  // The routine number is not copied: each routine keeps its own lock region.
  void Assign(const TKVNConfigObject& other) override;
  // Names, ids and privileges take no part.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Prepare() override;
  void Unprepare() override;
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;
  // Execute.
  void GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;
  void GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;

  // From a CREATE PROCEDURE or CREATE FUNCTION statement (or its routine node): the
  // parameters in order (a parameter written without a mode is In); the RETURNS clause's
  // result, or a cleared one; the EXTERNAL NAME module, which must exist (401), or an SQL body.
  void DefineParams(const TKVNExprToken* statement);
  void DefineResult(const TKVNExprToken* statement);
  void DefineExternalModule(const TKVNExprToken* statement);
  void SetImplementation(std::int32_t implementation);
  void SetRoutineNumber(std::int32_t number);
  void SetModuleName(const std::string& name);
  // The module by name among the configuration's modules; 401 when there is none.
  TKVNModule* GetModule();
  void SetModule(TKVNModule* module);

  // An external routine opens its handle in its module on first use and keeps it, and the
  // module loaded, until it is destroyed.
  void OpenExternal();
  // Calls the external routine with the parameter values (output parameters are read back).
  void CallExternal(std::vector<TKVNValue*>& values);
  void CloseExternal();

  // While the body is bound: a called function (401 when the schema has none of that name) or
  // procedure; a routine calling itself is not recorded.
  void AddFunctionReference(const TKVNExprToken* node);
  void AddProcedureReference(const TKVNExprToken* node);
  // Sorted by id, without duplicates.
  void FinishReferences();
  void ClearReferences();
  TKVNSelectedConfigObjects* ReferencedFunctions() const { return referenced_functions_.get(); }
  TKVNSelectedConfigObjects* ReferencedProcedures() const {
    return referenced_procedures_.get();
  }

  std::int32_t Implementation() const { return implementation_; }
  std::int32_t Reserved() const { return reserved_; }
  TKVNRoutineBody* Body() const { return body_.get(); }
  const std::string& ModuleName() const { return module_name_; }
  TKVNRoutineParams* Params() const { return params_.get(); }
  TKVNRoutineParam* Result() const { return result_.get(); }
  pw::Currency SyntaxVersion() const { return syntax_version_; }
  std::int32_t RoutineNumber() const { return routine_number_; }
  bool IsFunction() const { return function_; }
  bool HasExternalHandle() const { return external_handle_ != nullptr; }

 private:
  void MakeParts();

  bool function_;
  std::int32_t implementation_ = kRoutineSQL;
  std::int32_t reserved_ = 0;  // never set here; kept as read
  std::unique_ptr<TKVNRoutineBody> body_;
  std::string module_name_;
  TKVNModule* module_ = nullptr;  // resolved by name; not owned
  std::unique_ptr<TKVNRoutineParams> params_;
  std::unique_ptr<TKVNRoutineParam> result_;
  void* external_handle_ = nullptr;  // opened in the module; never stored
  TKVNModule* external_module_ = nullptr;  // the module the handle belongs to
  pw::Currency syntax_version_ = kEngineVersion;
  std::int32_t routine_number_ = 0;
  std::unique_ptr<TKVNSelectedConfigObjects> referenced_functions_;
  std::unique_ptr<TKVNSelectedConfigObjects> referenced_procedures_;
};

class TKVNProcedure : public TKVNRoutine {
 public:
  TKVNProcedure(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNRoutine(root, catalog, false) {}
  TKVNProcedure(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
      : TKVNRoutine(root, catalog, owner, false) {}
  std::string GetKindName() const override { return "procedure"; }
};

class TKVNFunction : public TKVNRoutine {
 public:
  TKVNFunction(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNRoutine(root, catalog, true) {}
  TKVNFunction(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
      : TKVNRoutine(root, catalog, owner, true) {}
  std::string GetKindName() const override { return "function"; }
};

// A schema's procedures; a name must differ from those of its functions.
class TKVNProcedures : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "procedure"; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  void CheckUnique(const TKVNConfigObject& object) override;
  void Changed() override;
  std::string GetSystemTableName() const override { return "Procedures"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNProcedure* GetProcedure(std::int32_t index) const {
    return static_cast<TKVNProcedure*>(Item(index));
  }

 private:
  bool checking_ = false;
};

// A schema's functions; a name must differ from those of its procedures.
class TKVNFunctions : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "function"; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  void CheckUnique(const TKVNConfigObject& object) override;
  void Changed() override;
  std::string GetSystemTableName() const override { return "Functions"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNFunction* GetFunction(std::int32_t index) const {
    return static_cast<TKVNFunction*>(Item(index));
  }

 private:
  bool checking_ = false;
};

// The schema's functions, then its procedures; refers, owns nothing.
class TKVNRoutines : public TKVNPrivilegedCatalogObjects {
 public:
  TKVNRoutines(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNPrivilegedCatalogObjects(root, catalog, false) {}

  std::string GetKindName() const override { return "routine"; }
  std::int32_t GetMaxCount() const override { return 4096; }
  TKVNRoutine* GetRoutine(std::int32_t index) const {
    return static_cast<TKVNRoutine*>(Item(index));
  }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_ROUTINES_H
