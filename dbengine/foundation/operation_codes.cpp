// The table of operation codes and names, ascending by code. Codes come in ranges of ten by
// kind of object, with gaps left free.
#include "dbengine/foundation/operation_codes.h"

#include <algorithm>
#include <iterator>

namespace kvn {
namespace {

// Maps an operation's numeric code to its display name through one constant table that is built at
// compile time and never changes. A lookup runs a binary search over the codes and then checks
// that the entry it reached really carries the code asked for, so gaps between the ranges come
// back as an empty name. The count is taken from the same table, so a new row reaches both
// functions without a second edit. Both results rest on the rows being sorted by code with no code
// used twice.
struct Operation {
  // The search key. The comparison in the lookup reads this field alone, so the order of the names
  // plays no part.
  std::int32_t code;
  // Points at a string literal, which lives as long as the program, so nothing here owns or frees
  // it. It must not be null, because the lookup builds a std::string straight from it.
  const char* name;
};

// Insert a new row at its sorted place, not at the end of a loosely related group: nothing checks
// the order, and a row out of place can make the search miss it or its neighbours. With a repeated
// code only the first row would be found, though both would be counted.
constexpr Operation kOperations[] = {
    // Sessions
    {0, "None"}, {1, "Open Session"}, {2, "Connect Session"}, {3, "Login to Session"},
    {4, "Logout from Session"}, {5, "Reconnect Session"}, {6, "Disconnect Session"},
    {7, "Close Session"},
    // Modules
    {20, "Create Module"}, {21, "Alter Module"}, {22, "Drop Module"}, {23, "Rename Module"},
    // Databases and stores
    {30, "Create Database"}, {31, "Alter Database"}, {32, "Drop Database"},
    {33, "Open Database"}, {34, "Close Database"}, {35, "Rename Database"},
    {38, "Open Store"}, {39, "Close Store"},
    // Transactions
    {40, "Start Transaction"}, {41, "Commit Transaction"}, {42, "Rollback Transaction"},
    // Backup, restore, migration, publishing and updates
    {50, "Set Migrator"}, {51, "Backup Database"}, {52, "Set Backups Store"},
    {53, "Restore Database"}, {54, "Migrate Database"}, {55, "Publish Database"},
    {56, "Unpublish Database"}, {57, "Save Database Updates"}, {58, "Set Updates Store"},
    {59, "Load Database Updates"},
    // Users, roles and privileges
    {60, "Create User"}, {61, "Alter User"}, {62, "Drop User"}, {63, "Rename User"},
    {70, "Create Role"}, {71, "Alter Role"}, {72, "Drop Role"}, {73, "Rename Role"},
    {80, "Grant Privilege(s)"}, {81, "Revoke Privilege(s)"}, {82, "Grant Role(s)"},
    {83, "Revoke Role(s)"},
    // Jobs
    {90, "Create Job"}, {91, "Alter Job"}, {92, "Drop Job"}, {93, "Prepare Job"},
    {94, "Execute Job"}, {95, "Rename Job"},
    // Text filters, word generators and migrators
    {100, "Create Text Filter"}, {101, "Alter Text Filter"}, {102, "Drop Text Filter"},
    {103, "Rename Text Filter"}, {110, "Create Word Generator"},
    {111, "Alter Word Generator"}, {112, "Drop Word Generator"},
    {113, "Rename Word Generator"}, {114, "Create Migrator"}, {115, "Alter Migrator"},
    {116, "Drop Migrator"}, {117, "Rename Migrator"},
    // Tables
    {119, "Verify Table"}, {120, "Create Table"}, {121, "Alter Table"}, {122, "Drop Table"},
    {123, "Open Table"}, {124, "Repair Table"}, {125, "Optimize Table"},
    {126, "Import Table from File"}, {127, "Export Table to File"}, {128, "Rename Table"},
    // Views
    {130, "Create View"}, {131, "Alter View"}, {132, "Drop View"}, {133, "Open View"},
    {134, "Rename View"},
    // Indexes
    {140, "Create Index"}, {141, "Alter Index"}, {142, "Drop Index"}, {143, "Rename Index"},
    // Triggers
    {150, "Create Trigger"}, {151, "Alter Trigger"}, {152, "Drop Trigger"},
    {153, "Execute Trigger"}, {154, "Rename Trigger"}, {155, "Enable Trigger"},
    {156, "Disable Trigger"},
    // Functions and procedures
    {160, "Create Function"}, {161, "Alter Function"}, {162, "Drop Function"},
    {163, "Rename Function"}, {170, "Create Procedure"}, {171, "Alter Procedure"},
    {172, "Drop Procedure"}, {173, "Rename Procedure"},
    // Cursors
    {180, "Refresh Cursor"}, {181, "Flush Cursor"}, {182, "Copy Cursor"},
    {183, "Empty Cursor"}, {184, "Free Cursor"},
    // BLOBs
    {190, "Read BLOB"}, {191, "Write BLOB"},
    // Cursor navigation, ranges, filters, row locks, rows, streams and cached updates
    {200, "Set Active Index"}, {210, "First Row"}, {211, "Last Row"}, {212, "Next Row"},
    {213, "Prior Row"}, {214, "Set to Sequence #"}, {215, "Set to Row #"},
    {216, "Set to Row Values"}, {217, "Set to Row Bookmark"}, {218, "Locate Row"},
    {219, "Find Row by Key"}, {220, "Set Range"}, {221, "Cancel Range"},
    {222, "Create Filter"}, {223, "Drop Filter"}, {224, "Activate Filter"},
    {225, "Deactivate Filter"}, {226, "Set Sequence Range"}, {227, "Cancel Sequence Range"},
    {230, "Lock Row"}, {231, "Unlock Row"}, {232, "Unlock All Rows"},
    {233, "Initialize Row"}, {234, "Get Current Row"}, {235, "Insert Row"},
    {236, "Update Row"}, {237, "Delete Row"}, {238, "Cancel Row"},
    {240, "Load From Stream"}, {241, "Save To Stream"}, {242, "Start Cached Updates"},
    {243, "Apply Cached Updates"}, {244, "Cancel Cached Updates"},
    // Statements
    {250, "Prepare Statement"}, {251, "Execute Statement"}, {252, "Free Statement"},
    // Procedures
    {260, "Prepare Procedure"}, {261, "Execute Procedure"}, {262, "Free Procedure"},
    // Server
    {300, "Get Server Name"}, {301, "Get Server Description"},
    {303, "Get Server Date/Time"}, {304, "Get Server UTC Date/Time"},
    {305, "Start Server"}, {306, "Stop Server"}, {307, "Check for Dead Server Sessions"},
    // Scripts
    {360, "Prepare Script"}, {361, "Execute Script"}, {362, "Free Script"},
    {363, "Debug Script"}, {364, "Get Script Cursor"}, {365, "Set Script Breakpoint"},
    {366, "Script Breakpoint"}, {367, "Remove Script Breakpoint"}, {368, "Pause Script"},
    {369, "Step Over Script"}, {370, "Step Into Script"}, {371, "Resume Script"},
    {372, "Stop Script"}, {373, "Get Script Variable Names"},
    {374, "Get Script Variable Data"},
    // Store files
    {400, "Set Files Store"}, {401, "List Store Files"},
    {402, "Begin Reading File from Store"}, {403, "Read File from Store"},
    {404, "Cancel Reading File from Store"}, {405, "End Reading File from Store"},
    {406, "Begin Writing File to Store"}, {407, "Write File to Store"},
    {408, "Cancel Writing File to Store"}, {409, "End Writing File to Store"},
    {410, "Copy File in Store"}, {411, "Rename File in Store"}, {412, "Delete File in Store"},
    {413, "Save File in Store to Stream"}, {414, "Save Stream to File in Store"},
    // Stores
    {420, "Create Store"}, {421, "Alter Store"}, {422, "Drop Store"}, {423, "Rename Store"},
    // Connection
    {800, "Ping Server"}, {9998, "Login Callback Response"},
    {9999, "General Callback Response"},
};

}  // namespace

// Returns a fresh string, and an unlisted code is an ordinary result, not an error. Code 0 is
// listed, so it gives "None" and not the empty string; a caller testing for an unknown code has to
// tell the two apart.
std::string OperationName(std::int32_t code) {
  // Finds the first row whose code is not below the one asked, in about eight comparisons. The
  // lambda takes the row first and the bare code second, the argument order std::lower_bound uses,
  // so no dummy Operation is needed as a key.
  auto it = std::lower_bound(std::begin(kOperations), std::end(kOperations), code,
                             [](const Operation& o, std::int32_t c) { return o.code < c; });
  // The end test must come first, since a code above 9999 leaves nothing to dereference. The
  // equality test catches the gaps: 8 lands on the row for 20 and -1 on the row for 0, and both
  // give an empty string.
  return it != std::end(kOperations) && it->code == code ? it->name : "";
}

// Counts rows, the one for code 0 included. It is no upper bound for codes, which have gaps and
// run up to 9999, so a loop from 0 to this count would miss many of them.
std::int32_t OperationCodeCount() { return static_cast<std::int32_t>(std::size(kOperations)); }

}  // namespace kvn
