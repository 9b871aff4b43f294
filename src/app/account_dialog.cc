/*
 * Builds a dialog of four fields, a note and OK/Cancel, and keeps OK enabled only while
 * `account()` makes an account from the fields. `account()` rereads the fields on every call, so
 * the widgets themselves are the only state. A hand edit of the server field first runs
 * `ServerEdited`, which may overwrite the server, user and password fields, and then refreshes OK.
 * A change to any other field refreshes OK directly.
 */
#include "app/account_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvu {
namespace {

// `QString::fromStdString` reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TAccountDialog::TAccountDialog(const std::optional<TProviderAccount>& editing, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("accountDialog"));
  setWindowTitle(editing ? tr("修改服务商账号") : tr("添加服务商账号"));
  server_ = new QLineEdit(this);
  server_->setObjectName(QStringLiteral("server"));
  server_->setPlaceholderText(QStringLiteral("http://example.com:8080"));
  user_ = new QLineEdit(this);
  user_->setObjectName(QStringLiteral("user"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("password"));
  password_->setEchoMode(QLineEdit::Password);
  user_agent_ = new QLineEdit(this);
  user_agent_->setObjectName(QStringLiteral("userAgent"));
  // The default User-Agent is set before the editing branch, so an edited account's own agent
  // replaces it.
  user_agent_->setText(QString::fromLatin1(kProviderUserAgent));
  if (editing) {
    server_->setText(Q(editing->server));
    user_->setText(Q(editing->user));
    password_->setText(Q(editing->password));
    user_agent_->setText(Q(editing->UserAgent()));
  }
  const QString pasted = tr("可直接粘贴服务商给的 get.php 或 player_api.php 完整地址。");
  const QString agent = tr("有的服务商只接受常见播放器的 User-Agent。");
  auto* note = new QLabel(pasted + QLatin1Char('\n') + agent, this);
  note->setWordWrap(true);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* form = new QFormLayout;
  form->addRow(tr("服务器地址："), server_);
  form->addRow(tr("用户名："), user_);
  form->addRow(tr("密码："), password_);
  form->addRow(tr("User-Agent："), user_agent_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons_);
  const auto update = [this] {
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(account().has_value());
  };
  // `textEdited` fires only on the user's typing, not on `setText`, so `ServerEdited` rewriting
  // this field does not call itself again. That is also why `update` must be called here
  // explicitly.
  connect(server_, &QLineEdit::textEdited, this, [this, update] {
    ServerEdited();
    update();
  });
  for (QLineEdit* field : {user_, password_, user_agent_}) {
    connect(field, &QLineEdit::textChanged, this, update);
  }
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Sets OK's first state from the fields as filled above, before any signal has fired.
  update();
  // Keeps a width of 480 and takes the height the layout asks for.
  resize(480, sizeHint().height());
}

void TAccountDialog::ServerEdited() {
  const std::optional<TProviderAccount> pasted =
      ProviderAccountFromAddress(server_->text().toStdString());
  // An address that does not parse as a pasted one leaves all fields as typed.
  if (!pasted) return;
  server_->setText(Q(pasted->server));
  user_->setText(Q(pasted->user));
  password_->setText(Q(pasted->password));
}

std::optional<TProviderAccount> TAccountDialog::account() const {
  return ProviderAccountFromFields(server_->text().toStdString(), user_->text().toStdString(),
                                   password_->text().toStdString(),
                                   user_agent_->text().toStdString());
}

}  // namespace qelvu
