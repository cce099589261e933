// Actions and action lists: membership on both sides, whichever of the two is freed first,
// and the handlers of Execute and Update.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/actions.h"

namespace pw {
namespace {

TEST(ActionsTest, MembershipSurvivesEitherSideGoingFirst) {
  // Nothing here has an owner, so the test alone decides the order in which the list and its
  // actions are freed.
  auto list = std::make_unique<TActionList>(nullptr);
  auto first = std::make_unique<TCustomAction>(nullptr);
  auto second = std::make_unique<TCustomAction>(nullptr);
  first->SetActionList(list.get());
  second->SetActionList(list.get());
  ASSERT_EQ(list->ActionCount(), 2);
  EXPECT_EQ(list->Actions(1), second.get());
  // The remaining action moves down from index 1 to 0.
  first.reset();
  ASSERT_EQ(list->ActionCount(), 1) << "a freed action leaves its list";
  EXPECT_EQ(list->Actions(0), second.get());
  second->SetActionList(list.get());
  EXPECT_EQ(list->ActionCount(), 1) << "joining twice keeps one entry";
  // The second action outlives its list, so it must drop its pointer or be left with one to freed
  // memory.
  list.reset();
  EXPECT_EQ(second->ActionList(), nullptr) << "a freed list is forgotten";
}

TEST(ActionsTest, ExecuteAndUpdateAnswerWhetherSomebodyHandledThem) {
  TCustomAction action(nullptr);
  // With no handler set, both calls answer false.
  EXPECT_FALSE(action.Execute());
  EXPECT_FALSE(action.Update());
  int runs = 0;
  action.OnExecute = [&](TObject* sender) {
    EXPECT_EQ(sender, &action);
    ++runs;
  };
  // The handler changes the very action being updated, and the change must still hold once Update
  // returns.
  action.OnUpdate = [&](TObject*) { action.SetEnabled(false); };
  EXPECT_TRUE(action.Execute());
  EXPECT_TRUE(action.Update());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(action.Enabled());
  EXPECT_FALSE(action.Checked());
  EXPECT_EQ(action.ShortCut(), scNone);
}

}  // namespace
}  // namespace pw
