/*
 * Checks an undo stack that keeps one list of entries to undo and one to redo, where the first
 * argument of Push selects the list: false for undo, true for redo. Pushed entries belong to the
 * stack; Undo() and Redo() take the newest entry, or the whole group it belongs to, apply it and
 * free it. Test entries write their names to a journal as they are applied, so the journal shows
 * the order. Further tests cover merging, the limit on kept groups, locks, the events around an
 * application and the lifetime of objects that entries share.
 */
#include "richtext/document/undo_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/memory_stream.h"

namespace qz::doc {
namespace {

// An entry that records its application in a shared journal by name.
class NamedEntry : public TQZUndoObject {
 public:
  NamedEntry(std::vector<std::string>* journal, std::string name,
             TQZUndoOperation op = qzuoChange, TQZUndoSource source = nullptr, int id = 0)
      : TQZUndoObject(op, source, id), journal_(journal), name_(std::move(name)) {}
  void Apply() override {
    TQZUndoObject::Apply();
    journal_->push_back(name_);
  }

 private:
  std::vector<std::string>* journal_;
  std::string name_;
};

// Adds nothing to its base; merging compares the class of two entries, and this supplies a
// different one with the same operation and ID.
class OtherEntry : public TQZUndoObject {
 public:
  using TQZUndoObject::TQZUndoObject;
};

// A shared object that counts how many of its kind are alive.
struct Counted : pw::TObject {
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }
  int* alive_;
};

class UndoStackTest : public ::testing::Test {
 protected:
  TQZUndoStack stack{nullptr};
  // Destroyed before the stack, since it is declared after it. That works because entries keep
  // only a pointer to it and use it in Apply(), not when they are freed.
  std::vector<std::string> journal;

  NamedEntry* Entry(const std::string& name, TQZUndoOperation op = qzuoChange, int id = 0) {
    return new NamedEntry(&journal, name, op, nullptr, id);
  }
  void PushAll(std::initializer_list<const char*> names) {
    for (const char* n : names) stack.Push(false, Entry(n));
  }
  std::vector<std::string> UndoNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < stack.UndoCount(); ++i) out.push_back(stack.UndoItem(i)->GetCaption());
    return out;
  }
};

TEST_F(UndoStackTest, UngroupedEntriesUndoOneAtATimeNewestFirst) {
  PushAll({"a", "b", "c"});
  // The result tells whether more can be undone, not whether something was applied. Of three
  // entries the first two calls return true; the third applies "a" and returns false because the
  // list is then empty.
  EXPECT_TRUE(stack.Undo());
  EXPECT_EQ(journal, (std::vector<std::string>{"c"}));
  EXPECT_EQ(stack.UndoCount(), 2);
  EXPECT_TRUE(stack.Undo());
  EXPECT_FALSE(stack.Undo());
  EXPECT_EQ(journal, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_FALSE(stack.Undo());  // empty: nothing happens
}

TEST_F(UndoStackTest, CheckpointOnTopIsFreedAndTheEntryBelowApplied) {
  PushAll({"a", "b"});
  stack.Push(false, Entry("cp", qzuoCheckpoint));
  EXPECT_EQ(stack.CheckpointCount(), 1);
  EXPECT_TRUE(stack.HasUndo());
  // A single call drops the checkpoint without applying it and goes on to "b", so one step still
  // undoes one real change.
  stack.Undo();
  EXPECT_EQ(journal, (std::vector<std::string>{"b"}));
  EXPECT_EQ(stack.UndoCount(), 1);
  EXPECT_EQ(stack.CheckpointCount(), 0);
}

TEST_F(UndoStackTest, OnlyCheckpointsLeftMeansNoUndo) {
  stack.Push(false, Entry("cp", qzuoCheckpoint));
  // A checkpoint by itself is nothing to undo, although it is in the list and counted there.
  EXPECT_FALSE(stack.HasUndo());
  EXPECT_FALSE(stack.Undo());
  EXPECT_TRUE(journal.empty());
}

TEST_F(UndoStackTest, NestedGroupIsUndoneAtOnce) {
  stack.Push(false, Entry("before"));
  stack.BeginGroup();
  stack.Push(false, Entry("g1"));
  stack.BeginGroup();
  stack.Push(false, Entry("g2"));
  EXPECT_TRUE(stack.EndGroup());  // the outer group is still open
  stack.Push(false, Entry("g3"));
  EXPECT_FALSE(stack.EndGroup());
  // The inner group does not count separately: g1, g2 and g3 share one group, and "before" is the
  // other. EndGroup() returns true as long as an outer group is open.
  EXPECT_EQ(stack.GroupCount(), 2);
  EXPECT_TRUE(stack.Undo());
  EXPECT_EQ(journal, (std::vector<std::string>{"g3", "g2", "g1"}));
  EXPECT_EQ(stack.UndoCount(), 1);
}

TEST_F(UndoStackTest, TwoGroupsInARowStayApart) {
  for (const char* group : {"x", "y"}) {
    stack.BeginGroup();
    stack.Push(false, Entry(std::string(group) + "1"));
    stack.Push(false, Entry(std::string(group) + "2"));
    stack.EndGroup();
  }
  // With no ungrouped entry between them, the two groups have to get different levels, or one
  // Undo() would take all four entries.
  EXPECT_EQ(stack.GroupCount(), 2);
  stack.Undo();
  EXPECT_EQ(journal, (std::vector<std::string>{"y2", "y1"}));
}

// An entry whose application records its inverse into the other list, as a document does.
class InverseEntry : public TQZUndoObject {
 public:
  InverseEntry(std::vector<std::string>* journal, std::string name, bool toRedo)
      : journal_(journal), name_(std::move(name)), toRedo_(toRedo) {}
  void Apply() override {
    journal_->push_back((toRedo_ ? "undo " : "redo ") + name_);
    // An entry in the undo list records into the redo list and the other way round. Owner() is
    // needed for this, so such an entry can be applied only after it was pushed.
    Owner()->Push(toRedo_, new InverseEntry(journal_, name_, !toRedo_));
  }

 private:
  std::vector<std::string>* journal_;
  std::string name_;
  bool toRedo_;
};

TEST_F(UndoStackTest, UndoneGroupBecomesOneRedoGroupAndBack) {
  stack.Push(false, new InverseEntry(&journal, "solo", true));
  stack.BeginGroup();
  stack.Push(false, new InverseEntry(&journal, "a", true));
  stack.Push(false, new InverseEntry(&journal, "b", true));
  stack.EndGroup();

  // Undoing applies b and then a, and their inverses arrive in the redo list in that order. So a
  // is on top, and Redo() applies a before b, the order in which they were first made.
  stack.Undo();
  EXPECT_EQ(stack.RedoCount(), 2);
  // Entries pushed while a group is undone get one common level, which lets a single Redo() take
  // them both.
  EXPECT_EQ(stack.RedoItem(0)->GroupLevel(), stack.RedoItem(1)->GroupLevel());
  EXPECT_TRUE(stack.HasRedo());
  journal.clear();
  EXPECT_FALSE(stack.Redo());
  EXPECT_EQ(journal, (std::vector<std::string>{"redo a", "redo b"}));
  // Redone while redoing: the redo list was not emptied by the pushed undo entries, and the
  // two new undo entries again form one group.
  EXPECT_EQ(stack.UndoCount(), 3);
  EXPECT_EQ(stack.GroupCount(), 2);
  journal.clear();
  stack.Undo();
  EXPECT_EQ(journal, (std::vector<std::string>{"undo b", "undo a"}));
}

TEST_F(UndoStackTest, NewUndoEntryEmptiesTheRedoList) {
  stack.Push(true, Entry("r1"));
  stack.Push(true, Entry("r2"));
  EXPECT_EQ(stack.RedoCount(), 2);
  // A new change makes the redo entries meaningless, so they are freed. This applies to pushes
  // from outside; those made during Redo() leave the list alone.
  stack.Push(false, Entry("new"));
  EXPECT_EQ(stack.RedoCount(), 0);
  EXPECT_FALSE(stack.HasRedo());
}

TEST_F(UndoStackTest, RedoTakesExactlyOneUngroupedEntryCheckpointsIncluded) {
  stack.Push(true, Entry("r1"));
  // Unlike Undo(), Redo() does not skip checkpoints: it applies this one as a step of its own.
  stack.Push(true, Entry("cp", qzuoCheckpoint));
  EXPECT_TRUE(stack.Redo());
  EXPECT_EQ(journal, (std::vector<std::string>{"cp"}));
  EXPECT_FALSE(stack.Redo());
  EXPECT_EQ(journal, (std::vector<std::string>{"cp", "r1"}));
}

TEST_F(UndoStackTest, MergingDropsARepeatUntilTheBreakFlag) {
  stack.MergeOrPush(false, Entry("first", qzuoInput, 7));
  // A repeat with the class, operation and ID of the last entry is dropped, and the result false
  // says so. One undo step then covers the whole run.
  EXPECT_FALSE(stack.MergeOrPush(false, Entry("again", qzuoInput, 7)));
  EXPECT_EQ(stack.UndoCount(), 1);
  // Different ID, operation or class: kept.
  EXPECT_TRUE(stack.MergeOrPush(false, Entry("other id", qzuoInput, 8)));
  EXPECT_TRUE(stack.MergeOrPush(false, Entry("other op", qzuoDeletion, 8)));
  EXPECT_TRUE(stack.MergeOrPush(false, new OtherEntry(qzuoDeletion, nullptr, 8)));
  EXPECT_EQ(stack.UndoCount(), 4);
  EXPECT_FALSE(stack.MergeOrPush(false, new OtherEntry(qzuoDeletion, nullptr, 8)));
  stack.BreakMerge();
  // After the break there is no last entry to compare with, so the next one is kept even though it
  // equals the one on top.
  EXPECT_EQ(stack.GetLast(false), nullptr);
  EXPECT_TRUE(stack.MergeOrPush(false, new OtherEntry(qzuoDeletion, nullptr, 8)));
  EXPECT_EQ(stack.UndoCount(), 5);
  // The push cleared the flag again.
  EXPECT_FALSE(stack.MergeOrPush(false, new OtherEntry(qzuoDeletion, nullptr, 8)));
}

TEST_F(UndoStackTest, BreakUnlessGroupedIsIgnoredInsideAGroup) {
  stack.BeginGroup();
  stack.Push(false, Entry("a", qzuoInput));
  // Inside a group the call does nothing, so merging can go on; the same call after EndGroup()
  // takes effect.
  stack.BreakUnlessGrouped();
  EXPECT_NE(stack.GetLast(false), nullptr);
  stack.EndGroup();
  stack.BreakUnlessGrouped();
  EXPECT_EQ(stack.GetLast(false), nullptr);
}

TEST_F(UndoStackTest, PushingTheFourthGroupWithThreeKeptFreesTheOldestGroup) {
  // The limit counts groups, not entries: three groups of two leave six entries. A group is freed
  // as a whole, because half a group could not be undone sensibly.
  stack.SetMaxCount(3);
  for (const char* g : {"a", "b", "c", "d"}) {
    stack.BeginGroup();
    stack.Push(false, Entry(std::string(g) + "1"));
    stack.Push(false, Entry(std::string(g) + "2"));
    stack.EndGroup();
    EXPECT_LE(stack.GroupCount(), 3);
  }
  // b, c and d are whole; the a group went as one piece.
  EXPECT_EQ(stack.UndoCount(), 6);
  EXPECT_EQ(stack.GroupCount(), 3);
  // The empty body is enough: the call that applies the last group returns false and ends the
  // loop.
  while (stack.Undo()) {
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"d2", "d1", "c2", "c1", "b2", "b1"}));
}

TEST_F(UndoStackTest, SettingTheLimitKeepsThatManyGroups) {
  PushAll({"a", "b", "c", "d", "e"});
  // Lowering the limit trims at once, freeing a and b. Pushing "f" then makes room by freeing c.
  stack.SetMaxCount(3);
  EXPECT_EQ(stack.GroupCount(), 3);
  stack.Push(false, Entry("f"));
  EXPECT_EQ(stack.GroupCount(), 3);
  stack.Undo();
  stack.Undo();
  stack.Undo();
  EXPECT_EQ(journal, (std::vector<std::string>{"f", "e", "d"}));
}

TEST_F(UndoStackTest, ZeroOrNegativeLimitNeverTrims) {
  for (int limit : {0, -1}) {
    // Starts the second limit from an empty stack, so both have to reach 50 on their own.
    stack.Clear();
    stack.SetMaxCount(limit);
    for (int i = 0; i < 50; ++i) stack.Push(false, Entry("e"));
    EXPECT_EQ(stack.GroupCount(), 50) << limit;
  }
}

TEST_F(UndoStackTest, StringIntegerAndStreamEntriesReachTheirEvents) {
  // The operation of an entry selects one of these events, which receives the entry's ID and
  // value. The general event below follows after it.
  std::vector<std::string> seen;
  void* const source = &seen;
  stack.OnUndoStringAction = [&](TQZUndoStack*, TQZUndoSource s, TQZUndoObject*&, std::int32_t id,
                                 const std::string& v) {
    EXPECT_EQ(s, source);
    seen.push_back("s" + std::to_string(id) + v);
  };
  stack.OnUndoIntegerAction = [&](TQZUndoStack*, TQZUndoSource, TQZUndoObject*&, std::int32_t id,
                                  std::int32_t v) { seen.push_back("i" + std::to_string(id + v)); };
  stack.OnUndoStreamAction = [&](TQZUndoStack*, TQZUndoSource, TQZUndoObject*&, std::int32_t,
                                 pw::TMemoryStream* v) {
    char c[3] = {};
    // Reads two bytes into three zeroed ones, so the text stays terminated.
    v->Read(c, 2);
    seen.push_back(std::string("m") + c);
  };
  stack.OnApplyUndoAction = [&](TQZUndoStack*, TQZUndoSource, TQZUndoObject*& e) {
    seen.push_back("after " + e->GetCaption());
  };

  auto* text = new TQZUndoObject(qzuoTextChange, source, 3);
  text->StringValue = "abc";
  auto* number = new TQZUndoObject(qzuoIntChange, source, 4);
  number->IntegerValue = 10;
  auto* stream = new TQZUndoObject(qzuoStreamChange, source, 5);
  stream->StreamValue = std::make_unique<pw::TMemoryStream>();
  stream->StreamValue->Write("xy", 2);  // left at its end: the stack rewinds it
  // Without a stream there is nothing to hand over, so its own event is skipped and only the
  // general one fires. Being pushed last, it is the first in the expected list.
  auto* streamless = new TQZUndoObject(qzuoStreamChange, source, 6);
  for (TQZUndoObject* e : {text, number, stream, streamless}) stack.Push(false, e);
  while (stack.Undo()) {
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"after Data Change", "mxy", "after Data Change",
                                            "i14", "after Data Change", "s3abc", "after Text Change"}));
}

TEST_F(UndoStackTest, OwnApplyHandlerCanStopTheStackEvents) {
  int stackEvents = 0;
  stack.OnApplyUndoAction = [&](TQZUndoStack*, TQZUndoSource, TQZUndoObject*&) { ++stackEvents; };
  auto* handled = new TQZUndoObject(qzuoChange, nullptr);
  TQZUndoSource seenSource = nullptr;
  // An entry without a source passes itself as the source. Setting the reference to null tells the
  // stack that the entry is dealt with, so the stack's own events do not follow.
  handled->OnApply = [&](TQZUndoStack*, TQZUndoSource s, TQZUndoObject*& e) {
    seenSource = s;
    e = nullptr;
  };
  stack.Push(false, handled);
  stack.Undo();
  EXPECT_EQ(seenSource, static_cast<TQZUndoSource>(handled));
  EXPECT_EQ(stackEvents, 0);
}

TEST_F(UndoStackTest, LinksHearBeforeFirstAndAfterLastEntryOfTheirSource) {
  int sourceA = 0;
  int sourceB = 0;
  std::vector<std::string> calls;
  TQZUndoManagerLink* link = stack.AddLink(&sourceA);
  link->OnBeforeApply = [&](TQZUndoStack*, TQZUndoSource) { calls.push_back("before A"); };
  link->OnAfterApply = [&](TQZUndoStack*, TQZUndoSource) { calls.push_back("after A"); };
  stack.BeforeApply = [&](TQZUndoStack*, TQZUndoSource s) {
    calls.push_back(s == &sourceA ? "stack before A" : "stack before ?");
  };
  stack.AfterApply = [&](TQZUndoStack*, TQZUndoSource) { calls.push_back("stack after"); };
  // The link for A is called once before a2 and once after a1, although b1 with another source is
  // applied between them. The stack's events enclose those of the link.
  stack.BeginGroup();
  stack.Push(false, new NamedEntry(&calls, "a1", qzuoChange, &sourceA));
  stack.Push(false, new NamedEntry(&calls, "b1", qzuoChange, &sourceB));  // no link
  stack.Push(false, new NamedEntry(&calls, "a2", qzuoChange, &sourceA));
  stack.EndGroup();
  stack.Undo();
  EXPECT_EQ(calls, (std::vector<std::string>{"stack before A", "before A", "a2", "b1", "a1",
                                             "after A", "stack after"}));
  // A second link for the same source replaces the first.
  stack.AddLink(&sourceA);
  calls.clear();
  // The replacing link has no handlers, yet its presence is enough for the stack's own before and
  // after events.
  stack.Push(false, new NamedEntry(&calls, "a3", qzuoChange, &sourceA));
  stack.Undo();
  EXPECT_EQ(calls, (std::vector<std::string>{"stack before A", "a3", "stack after"}));
  stack.RemoveLinks(&sourceA);
  calls.clear();
  stack.Push(false, new NamedEntry(&calls, "a4", qzuoChange, &sourceA));
  stack.Undo();
  // With the last link for the source gone, the stack's before and after events stay silent too;
  // the entry is still applied.
  EXPECT_EQ(calls, (std::vector<std::string>{"a4"}));
}

TEST_F(UndoStackTest, ExceptionFromApplyLeavesTheStackIdleAndNotifies) {
  int source = 0;
  int after = 0;
  stack.AddLink(&source)->OnAfterApply = [&](TQZUndoStack*, TQZUndoSource) { ++after; };
  auto* failing = new TQZUndoObject(qzuoChange, &source);
  failing->OnApply = [](TQZUndoStack*, TQZUndoSource, TQZUndoObject*&) {
    throw pw::Exception("apply failed");
  };
  stack.Push(false, failing);
  // The exception reaches the caller, but the stack first leaves its undoing state and calls the
  // link's after handler, so a before call is not left without its counterpart.
  EXPECT_THROW(stack.Undo(), pw::Exception);
  EXPECT_FALSE(stack.IsUndoing());
  EXPECT_EQ(after, 1);
  EXPECT_EQ(stack.UndoCount(), 1);  // the entry that failed stays
}

TEST_F(UndoStackTest, EntryThatClearsTheHistoryWhileApplyingIsNotFreedTwice) {
  PushAll({"a", "b"});
  auto* clearing = new TQZUndoObject(qzuoChange, nullptr);
  clearing->OnApply = [](TQZUndoStack* s, TQZUndoSource, TQZUndoObject*& e) {
    // Clear() frees the entry that is being applied. Undo() must notice this and neither free it
    // again nor go on to a and b, which were never applied.
    s->Clear();
    e = nullptr;
  };
  stack.Push(false, clearing);
  EXPECT_FALSE(stack.Undo());
  EXPECT_EQ(stack.UndoCount(), 0);
  EXPECT_TRUE(journal.empty());
}

TEST_F(UndoStackTest, SharedObjectLivesUntilTheLastEntryHoldingItGoes) {
  int alive = 0;
  auto* shared = new Counted(&alive);
  auto* e1 = Entry("1");
  auto* e2 = Entry("2");
  e1->SetSharedObject(shared);
  e2->SetSharedObject(shared);
  stack.Push(false, e1);
  stack.Push(false, e2);
  // Two entries hold the same object, but the stack counts it once. The first Undo() frees one
  // holder and leaves the object alive; the second frees the last holder and the object with it.
  EXPECT_EQ(stack.OwnedObjectCount(), 1);
  stack.Undo();
  EXPECT_EQ(alive, 1);
  stack.Undo();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(stack.OwnedObjectCount(), 0);

  // Replacing the shared object of a pushed entry frees the old one.
  auto* e3 = Entry("3");
  stack.Push(false, e3);
  e3->SetSharedObject(new Counted(&alive));
  e3->SetSharedObject(new Counted(&alive));
  EXPECT_EQ(alive, 1);
  stack.Clear();
  EXPECT_EQ(alive, 0);

  // An entry that was never pushed frees its own.
  auto* loose = Entry("loose");
  loose->SetSharedObject(new Counted(&alive));
  // Before a push there is no stack to look after the shared object, so the entry frees it itself.
  delete loose;
  EXPECT_EQ(alive, 0);
}

TEST_F(UndoStackTest, ClearForRemovesOneSourceOnly) {
  int alive = 0;
  int a = 0;
  int b = 0;
  auto* ea = new NamedEntry(&journal, "a", qzuoChange, &a);
  ea->SetSharedObject(new Counted(&alive));
  stack.Push(false, ea);
  stack.Push(false, new NamedEntry(&journal, "b", qzuoChange, &b));
  stack.Push(true, new NamedEntry(&journal, "ra", qzuoChange, &a));
  stack.LockSource(&a);
  EXPECT_TRUE(stack.IsLocked(&a));
  EXPECT_FALSE(stack.IsLocked(&b));
  // Removes the entries of this source from both lists, together with its lock and the shared
  // object that only they held. The entry of b can still be undone.
  stack.ClearFor(&a);
  EXPECT_EQ(stack.UndoCount(), 1);
  EXPECT_EQ(stack.RedoCount(), 0);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(stack.IsLocked(&a));
  stack.Undo();
  EXPECT_EQ(journal, (std::vector<std::string>{"b"}));
}

TEST_F(UndoStackTest, ClearResetsGroupsLocksAndCounters) {
  stack.LockAll();
  // LockAll() covers any source, even null.
  EXPECT_TRUE(stack.IsLocked(nullptr));
  stack.BeginGroup();
  stack.Push(false, Entry("a"));
  stack.Push(false, Entry("cp", qzuoCheckpoint));
  stack.Push(true, Entry("r"));
  // Called with a group still open: the group is closed as well and the level starts again at 1.
  stack.Clear();
  EXPECT_EQ(stack.UndoCount(), 0);
  EXPECT_EQ(stack.RedoCount(), 0);
  EXPECT_EQ(stack.CheckpointCount(), 0);
  EXPECT_EQ(stack.LockCount(), 0);
  EXPECT_FALSE(stack.IsGrouping());
  EXPECT_EQ(stack.GroupLevel(), 1);
}

TEST_F(UndoStackTest, CaptionsFollowTheOperationTable) {
  // Indexed by the numeric value of the operation, so the order here has to follow the
  // enumeration, and a new operation needs an entry and a higher loop limit.
  const std::vector<std::string> expected = {"Change", "Checkpoint", "Change", "Deletion", "Input",
                                             "Text Change", "Data Change", "Data Change",
                                             "Set Position"};
  for (int op = 0; op < 9; ++op) {
    TQZUndoObject entry(static_cast<TQZUndoOperation>(op), nullptr);
    EXPECT_EQ(entry.GetCaption(), expected[static_cast<std::size_t>(op)]) << op;
  }
}

TEST_F(UndoStackTest, ChangeEventFiresOnListAndGroupChanges) {
  int changes = 0;
  stack.OnChange = [&](pw::TObject* sender) {
    EXPECT_EQ(sender, &stack);
    ++changes;
  };
  // The events come one each for the push, the opening and the closing of the outer group, and the
  // undo, which makes four. The inner group adds none.
  stack.Push(false, Entry("a"));
  EXPECT_EQ(changes, 1);
  stack.BeginGroup();
  stack.BeginGroup();  // nested: no second event
  EXPECT_EQ(changes, 2);
  stack.EndGroup();
  stack.EndGroup();
  EXPECT_EQ(changes, 3);
  stack.Undo();
  EXPECT_EQ(changes, 4);
}

TEST_F(UndoStackTest, ComponentRemovalDropsItsLinks) {
  auto* component = new pw::TComponent(nullptr);
  int before = 0;
  TQZUndoManagerLink* link = stack.AddLink(static_cast<pw::TComponent*>(component));
  link->OnBeforeApply = [&](TQZUndoStack*, TQZUndoSource) { ++before; };
  // Needed so that the stack hears of the deletion below and can drop the link for that component.
  stack.FreeNotification(component);
  delete component;
  // The address of the deleted component serves as the source; with its link gone, the handler is
  // no longer called for it.
  stack.Push(false, new TQZUndoObject(qzuoChange, component));
  stack.Undo();
  EXPECT_EQ(before, 0);
}

}  // namespace
}  // namespace qz::doc
