// The kinds of catalog expression beyond a plain expression: statements (a trigger's CREATE or
// ALTER among them), queries (a view's) and routine bodies. They differ in the parser's entry
// and options, in how the builder writes them, and, for trigger statements, in how OldRow and
// NewRow are bound.
#ifndef DBENGINE_CATALOG_CATALOG_EXPR_H
#define DBENGINE_CATALOG_CATALOG_EXPR_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/catalog_objects.h"

namespace kvn {

class TKVNCatalogStatement : public TKVNCatalogExpr {
 public:
  using TKVNCatalogExpr::TKVNCatalogExpr;

  std::string GetDescription() const override { return "statement"; }
  // For CREATE and ALTER TRIGGER: the trigger's table.
  void GetTableName(const TKVNExprToken* node, std::string& name) override;
  // For CREATE and ALTER TRIGGER: OldRow and NewRow as the trigger's event allows them.
  void ResolveRowReference(TKVNExprToken* node) override;

 protected:
  TKVNExprToken* ParseText(TKVNExprParser& parser) override;
  void BuildNode(TKVNExprBuilder& builder, const TKVNExprToken* node) override;
  // The statement options; the session's statements allow more.
  virtual std::int32_t ParseOptions() const;

 private:
  // The CREATE or ALTER TRIGGER statement of the tree; nullptr for any other.
  const TKVNExprToken* TriggerStatement() const;
};

class TKVNCatalogQuery : public TKVNCatalogExpr {
 public:
  using TKVNCatalogExpr::TKVNCatalogExpr;

  std::string GetDescription() const override { return "query"; }

 protected:
  TKVNExprToken* ParseText(TKVNExprParser& parser) override;
  void BuildNode(TKVNExprBuilder& builder, const TKVNExprToken* node) override;
};

// A routine body: procedures, functions, jobs, scripts and triggers.
class TKVNCatalogRoutine : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

  std::string GetDescription() const override { return "routine"; }
  // The text's second word (the routine's name) becomes new_name, in double quotes when it
  // was quoted; the rest of the text stays as it is.
  virtual void RenameInText(const std::string& new_name);
};

// Trigger event codes of a routine or trigger-name node: BEFORE, AFTER and ERROR with ALL,
// INSERT, UPDATE, DELETE or LOAD UPDATE.
bool IsInsertTriggerCode(std::uint8_t code);
bool IsDeleteTriggerCode(std::uint8_t code);
bool IsTriggerCode(std::uint8_t code);

// The row holder (OldRow, item 0; NewRow, item 1) that a column qualified by a row name links
// to under the trigger code; nullptr when the qualifier names no row or the event has no such
// row. The node becomes a row column reference (kind 41) when its qualifier is a row name.
TKVNExprToken* LinkRowReference(TKVNExprToken* node, std::uint8_t trigger_code,
                                TKVNExprToken* holders);

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CATALOG_EXPR_H
