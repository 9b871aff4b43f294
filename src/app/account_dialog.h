// "服务商账号": a provider account's server address, user name, password and the User-Agent its
// requests carry (a common media player's unless the user gives another). Pasting a whole
// `get.php` or `player_api.php` address into the server field fills the user name and password
// from it. OK stays off until the fields name an account. Window thread only.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <optional>

#include "channels/provider_account.h"

class QDialogButtonBox;
class QLineEdit;

namespace qelvu {

class TAccountDialog : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(TAccountDialog)

 public:
  // With `editing`, its fields start filled, and the title says so.
  TAccountDialog(const std::optional<TProviderAccount>& editing, QWidget* parent);

  // The account the fields name; nullopt while they name none.
  std::optional<TProviderAccount> account() const;

 private:
  void ServerEdited();

  QLineEdit* server_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* user_agent_;
  QDialogButtonBox* buttons_;
};

}  // namespace qelvu
