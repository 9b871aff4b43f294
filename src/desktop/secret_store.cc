/*
 * Keeps, finds and forgets passwords in the Secret Service through libsecret's synchronous calls,
 * under a schema whose single string attribute holds the account's location. Every call runs
 * inside Bounded, whose watcher thread cancels the call's GCancellable once wait_ has passed. A
 * call that ran late sets gone_, and from then on every call returns at once without touching the
 * store. Errors are logged under the qelvu.secrets category and freed by Report.
 */
#include "desktop/secret_store.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <condition_variable>
#include <mutex>
#include <thread>

// GLib's headers name a struct member as Qt names a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace qelvu {
namespace {

Q_LOGGING_CATEGORY(lcSecrets, "qelvu.secrets", QtWarningMsg)

constexpr char kLocation[] = "location";

// Built once, on first use; the location is the only attribute, so an entry is found and cleared
// by location alone.
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "org.qelvu.Qelvu.ProviderPassword";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {kLocation, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// Runs `call` with a cancellable that is cancelled once `wait` has passed; true in `late` then.
template <typename TCall>
auto Bounded(std::chrono::milliseconds wait, bool& late, TCall call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  late = false;
  // The watcher sleeps on the condition variable; if done is still false when wait runs out, it
  // marks the call late and cancels it, and libsecret's sync call gives up on a cancelled
  // cancellable.
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    if (!done_changed.wait_for(lock, wait, [&] { return done; })) {
      late = true;
      g_cancellable_cancel(cancellable);
    }
  });
  auto result = call(cancellable);
  {
    // done is set under the mutex so the watcher's predicate cannot miss it between its check and
    // its sleep.
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_one();
  // Joined before the unref because the watcher may still be cancelling the cancellable until it
  // returns.
  watch.join();
  g_object_unref(cancellable);
  return result;
}

// Logs the store's reason (never a password: its errors name none) and frees it.
void Report(const char* what, GError* error) {
  if (error == nullptr) return;
  qCWarning(lcSecrets) << what << error->message;
  g_error_free(error);
}

}  // namespace

bool TDesktopSecrets::Keep(const std::string& location, const std::string& secret) {
  if (gone_) return false;
  // The label is what the keyring shows for the entry; the location fills its %1.
  const std::string label = QCoreApplication::translate("TDesktopSecrets", "Qelvu 服务商账号 %1")
                                .arg(QString::fromStdString(location))
                                .toStdString();
  GError* error = nullptr;
  bool late = false;
  const gboolean kept = Bounded(wait_, late, [&](GCancellable* cancellable) {
    return secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      secret.c_str(), cancellable, &error, kLocation,
                                      location.c_str(), nullptr);
  });
  // Reached only while gone_ was false, so a timeout here switches the store off for every later
  // call.
  gone_ = late;
  Report("The secret store did not keep a password:", error);
  return kept != FALSE;
}

std::optional<std::string> TDesktopSecrets::Find(const std::string& location) {
  if (gone_) return std::nullopt;
  GError* error = nullptr;
  bool late = false;
  gchar* found = Bounded(wait_, late, [&](GCancellable* cancellable) {
    return secret_password_lookup_sync(Schema(), cancellable, &error, kLocation, location.c_str(),
                                       nullptr);
  });
  gone_ = late;
  Report("The secret store did not give a password:", error);
  // A null result with no error means nothing is kept for this location.
  if (found == nullptr) return std::nullopt;
  std::string secret(found);
  secret_password_free(found);
  return secret;
}

void TDesktopSecrets::Forget(const std::string& location) {
  if (gone_) return;
  GError* error = nullptr;
  bool late = false;
  // The result is dropped; a failure shows only through error.
  Bounded(wait_, late, [&](GCancellable* cancellable) {
    return secret_password_clear_sync(Schema(), cancellable, &error, kLocation, location.c_str(),
                                      nullptr);
  });
  gone_ = late;
  Report("The secret store did not forget a password:", error);
}

}  // namespace qelvu
