// "管理频道…" as the user works it: the boxes and the order it opens with, the search keeping
// what matches in sight, moves past the rows the search hides, and "显示全部". With QELVU_SHOTS
// set, the dialog before "显示全部" is saved there as layout-dialog.png.
#include "app/channel_layout_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "channels/gbk.h"

namespace qelvu {
namespace {

std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

TEST(ChannelLayoutDialogTest, EditsTheOutlineItWasGiven) {
  const TLayoutOutline outline{
      {G("卫视"), true, {{G("湖南卫视"), true}, {G("东方卫视"), false}, {G("北京卫视"), true}}},
      {G("央视"), false, {{"CCTV-1", true}}}};
  TChannelLayoutDialog dialog(outline, nullptr);
  EXPECT_EQ(dialog.Outline(), outline);

  QTreeWidget* tree = dialog.tree();
  QTreeWidgetItem* satellites = tree->topLevelItem(0);
  EXPECT_EQ(satellites->text(0), QStringLiteral("卫视"));
  dialog.filter()->setText(QStringLiteral("卫视"));
  EXPECT_FALSE(satellites->isHidden());
  EXPECT_TRUE(tree->topLevelItem(1)->isHidden());
  dialog.filter()->setText(QStringLiteral("北京"));
  EXPECT_TRUE(satellites->isExpanded());
  EXPECT_TRUE(satellites->child(0)->isHidden());
  EXPECT_FALSE(satellites->child(2)->isHidden());
  // 北京卫视 goes up past the rows the search hides, the only other one in sight being none:
  // it goes nowhere; with the search cleared it goes up one.
  tree->setCurrentItem(satellites->child(2));
  dialog.findChild<QPushButton*>(QStringLiteral("up"))->click();
  EXPECT_EQ(satellites->child(2)->text(0), QStringLiteral("北京卫视"));
  dialog.filter()->clear();
  dialog.findChild<QPushButton*>(QStringLiteral("up"))->click();
  tree->setCurrentItem(tree->topLevelItem(1));
  dialog.MoveSelected(-1);
  if (const char* shots = std::getenv("QELVU_SHOTS")) {
    std::filesystem::create_directories(shots);
    tree->expandAll();
    dialog.show();
    dialog.grab().save(QString::fromStdString(std::string(shots) + "/layout-dialog.png"));
  }
  dialog.findChild<QPushButton*>(QStringLiteral("showAll"))->click();

  const TLayoutOutline edited{
      {G("央视"), true, {{"CCTV-1", true}}},
      {G("卫视"), true, {{G("湖南卫视"), true}, {G("北京卫视"), true}, {G("东方卫视"), true}}}};
  EXPECT_EQ(dialog.Outline(), edited);
}

}  // namespace
}  // namespace qelvu
