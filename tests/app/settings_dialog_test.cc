// "设置…" as the user works it: the recordings' folder and form, a scheduled recording's margins,
// the time-shift buffer's length and the order of a channel's lines show as given, within the
// bounds the boxes allow, and come back as the user left them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/lock_dialog.h"

namespace qelvu {
namespace {

TEST(SettingsDialogTest, ShowsAndReturnsTheRecordingSettings) {
  TSettings current{};
  current.recordings_folder = "/media/电视/录像";
  current.recording_format = TRecordingFormat::kMkv;
  current.before_minutes = 3;
  current.after_minutes = 7;
  current.timeshift_minutes = 45;
  TSettingsDialog dialog(current, nullptr);
  dialog.show();
  EXPECT_TRUE(dialog.choose_folder()->isVisible());
  EXPECT_EQ(dialog.recordings_folder()->text(), QStringLiteral("/media/电视/录像"));
  EXPECT_EQ(dialog.recording_format()->currentText(), QStringLiteral("MKV（不重新编码）"));
  EXPECT_EQ(dialog.before_minutes()->value(), 3);
  EXPECT_EQ(dialog.after_minutes()->value(), 7);
  EXPECT_EQ(dialog.timeshift_minutes()->value(), 45);
  EXPECT_EQ(dialog.timeshift_minutes()->maximum(), 120);

  dialog.recordings_folder()->setText(QStringLiteral(" /srv/tv "));
  dialog.recording_format()->setCurrentIndex(2);
  dialog.before_minutes()->setValue(0);
  dialog.after_minutes()->setValue(15);
  dialog.timeshift_minutes()->setValue(500);  // the box stops at two hours
  const TSettings edited = dialog.Edited();
  EXPECT_EQ(edited.recordings_folder, "/srv/tv");
  EXPECT_EQ(edited.recording_format, TRecordingFormat::kMp4);
  EXPECT_EQ(edited.before_minutes, 0);
  EXPECT_EQ(edited.after_minutes, 15);
  EXPECT_EQ(edited.timeshift_minutes, 120);
}

TEST(SettingsDialogTest, ShowsAndReturnsTheLineRanking) {
  TSettings current{};
  current.line_ranking = {TLineOrder::Best, TIpv6Lines::Last};
  TSettingsDialog dialog(current, nullptr);
  dialog.show();
  ASSERT_TRUE(dialog.line_order()->isVisible() && dialog.ipv6_lines()->isVisible());
  const auto items = [](const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  };
  EXPECT_EQ(items(dialog.line_order()), (QStringList{"最快的线路优先", "画质最好的线路优先"}));
  EXPECT_EQ(items(dialog.ipv6_lines()),
            (QStringList{"按列表顺序", "排在前面", "排在最后", "只用 IPv6 线路"}));
  EXPECT_EQ(dialog.line_order()->currentText(), QStringLiteral("画质最好的线路优先"));
  EXPECT_EQ(dialog.ipv6_lines()->currentText(), QStringLiteral("排在最后"));
  EXPECT_EQ(dialog.Edited().line_ranking, current.line_ranking);

  dialog.line_order()->setCurrentIndex(0);
  dialog.ipv6_lines()->setCurrentIndex(3);
  EXPECT_EQ(dialog.Edited().line_ranking, (TLineRanking{TLineOrder::Fastest, TIpv6Lines::Only}));
}

}  // namespace
}  // namespace qelvu
