// The real tree's model taking in lists the way refreshes bring them: names it has met before,
// options shared by neighbours, and a list applied over a tree that shows another one.
#include "app/qt_channel_tree.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QObject>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "fake_main_view.h"

namespace qelvu {
namespace {

using Rows = std::vector<std::string>;

// The rows under the first category, as the view shows them.
Rows ChannelRows(const TQtChannelTree& tree) {
  Rows rows;
  const QModelIndex category = tree.index(0, 0);
  for (int row = 0; row < tree.rowCount(category); ++row) {
    rows.push_back(tree.index(row, 0, category).data().toString().toStdString());
  }
  return rows;
}

// Lines are grouped by their names however the tree met those names before: filled again
// after Clear, in another order, the same names make the same channels, a directory channel
// of the same name stays one of its own, and each channel keeps its own options.
TEST(QtChannelTreeLinesTest, NamesMetBeforeGroupAsTheFirstTime) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  QAbstractItemModelTester checker(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::string tv = EncodeChannelOptions({"/tv.m3u", {}});
  const std::string other = EncodeChannelOptions({"/other.m3u", {}});
  const std::string one = Utf8ToGbk("CCTV-1综合");
  const std::string one_spaced = Utf8ToGbk("CCTV-1 综合");
  const std::string news = Utf8ToGbk("新闻");

  TreeNode category = tree.AddCategory("A");
  tree.AddChannel(category, one, "http://a/1", tv);
  tree.AddChannel(category, news, "http://a/2", other);
  tree.AddChannel(category, one_spaced, "http://a/3", tv);
  EXPECT_EQ(ChannelRows(tree), (Rows{"CCTV-1综合 · 2", "新闻"}));

  tree.Clear();
  category = tree.AddCategory("A");
  const std::vector<TListChannel> channels{{news, "http://b/1", tv},
                                           {one_spaced, "http://b/2", other},
                                           {one, "http://b/3", ""},
                                           {news, "http://b/4", tv},
                                           {one, "http://b/5", tv}};
  tree.InsertChannels(category, 0, channels.data(), channels.size());
  EXPECT_EQ(ChannelRows(tree), (Rows{"新闻 · 2", "CCTV-1 综合 · 2", "CCTV-1综合"}));
  const Rows options_of = [&] {
    Rows options;
    for (int row = 0; row < tree.ChannelCount(category); ++row) {
      options.push_back(*tree.NodeOptions(TreeNode::Channel(0, row)));
    }
    return options;
  }();
  EXPECT_EQ(options_of, (Rows{tv, other, "", tv, tv}));
  EXPECT_EQ(tree.FirstLine(TreeNode::Channel(0, 4)), 1);
  EXPECT_EQ(tree.FirstLine(TreeNode::Channel(0, 2)), 2);
}

// A refresh whose change was worked out for another tree than the one shown replaces every
// node, however large the old list, and the user's selection is found again by its names.
TEST(ListApplyTest, ATreeShowingAnotherListIsReplacedWhole) {
  class TQtTreeView : public test::FakeMainView {
   public:
    TQtTreeView() : tree_(new TQtChannelTree(&view_)) {}
    TChannelTree& tv1() override { return *tree_; }

   private:
    QTreeView view_;
    TQtChannelTree* tree_;  // owned by view_
  } view;
  TChannelTree& tree = view.tv1();
  TChannelList shown{{"Old", {}}, {"Kept", {{"K1", "k1", ""}, {"K2", "k2", ""}}}};
  for (int i = 0; i < 20000; ++i) shown[0].channels.push_back({"O" + std::to_string(i), "o", ""});
  for (const TListCategory& category : shown) {
    const TreeNode node = tree.AddCategory(category.name);
    tree.InsertChannels(node, 0, category.channels.data(), category.channels.size());
  }
  tree.Select(TreeNode::Channel(1, 1));

  auto result = std::make_shared<TRefreshResult>();
  result->changed = true;
  result->list = {{"New", {{"N1", "n1", ""}}}, {"Kept", {{"K0", "k0", ""}, {"K2", "k2", ""}}}};
  // Worked out for a tree that showed nothing.
  result->change = DiffLists({}, result->list);
  QObject context;
  TListApply apply(context);
  bool done = false;
  apply.Start(view, result, [&done] { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);

  EXPECT_EQ(ListFromTree(tree), result->list);
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(1, 1));
}

// A closed category never expands, a search shows none of its channels, and its row and its
// channels' rows say what they are; opened, it is a category as any other.
TEST(QtChannelTreeLockTest, AClosedCategoryStaysShut) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  QAbstractItemModelTester checker(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  bool closed = true;
  tree.CategoryClosed = [&closed](TreeNode category) {
    return closed && category.CategoryRow() == 1;
  };
  tree.RowLabel = [](TreeNode node) {
    return node.ChannelRow() == 0 ? std::string("007") : std::string();
  };
  const TreeNode open = tree.AddCategory("A");
  tree.AddChannel(open, "a1", "http://s/a1");
  tree.AddChannel(open, "a2", "http://s/a2");
  const TreeNode shut = tree.AddCategory("B");
  tree.AddChannel(shut, "b1", "http://s/b1");

  tree.Expand(shut);
  EXPECT_FALSE(tree.IsExpanded(shut));
  EXPECT_EQ(tree.index(1, 0).data().toString(), QStringLiteral("\U0001F512 B (1)"));
  EXPECT_EQ(ChannelRows(tree), (Rows{"007  a1", "a2"}));
  tree.ShowOnly({TreeNode::Channel(0, 1), TreeNode::Channel(1, 0)});
  EXPECT_EQ(tree.rowCount(), 1);

  closed = false;
  tree.LocksChanged();
  tree.ShowOnly({TreeNode::Channel(0, 1), TreeNode::Channel(1, 0)});
  EXPECT_EQ(tree.rowCount(), 2);
  tree.ShowAll();
  tree.Expand(shut);
  EXPECT_TRUE(tree.IsExpanded(shut));
  EXPECT_EQ(tree.index(1, 0).data().toString(), QStringLiteral("B (1)"));
}

}  // namespace
}  // namespace qelvu
