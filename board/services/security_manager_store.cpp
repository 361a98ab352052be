// The account store: accounts sealed one by one with AES-256-GCM in SQLite (bound parameters only), a RAM
// copy for the lookups made per login, the first administrator, and the failed-login counts.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/config_framework.h"
#include "services/security_manager.h"
#include "services/sqlite_statement.h"

// Holds the user accounts in memory for lookups and keeps each as one sealed row in SQLite. Open
// comes first: it obtains the key, opens the database, unseals the rows and creates the
// administrator when user 2 has no name. An account change is built on a copy, persisted, and only
// then put in the map, so memory does not run ahead of the database. The helpers that take a Store
// expect its lock to be held, while the functions below them take it themselves; the C functions
// at the end wrap those and must be called without it.
uint32_t ignore_passwd_checking = 0;

namespace security {
namespace {

constexpr uint32_t kKeyBytes = 32;
constexpr uint32_t kNonceBytes = 12;
constexpr uint32_t kTagBytes = 16;
// A sealed row is the nonce, the encrypted record and the tag, in that order. The record is stored
// as its raw bytes, so changing the layout of UserAccountRecord makes existing rows unreadable.
constexpr uint32_t kSealedBytes = kNonceBytes + sizeof(UserAccountRecord) + kTagBytes;
constexpr uint32_t kMaxPasswordChars = 20;
constexpr uint32_t kGeneratedPasswordChars = 16;
constexpr uint32_t kAdminRoles = kSmRoleAdministrator;
// How long SQLite waits for a lock held by another connection before a statement fails as busy.
constexpr int kBusyTimeoutMs = 5000;
constexpr char kEmptyPasswordMarker[] = "\n";
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS accounts(user_id INTEGER PRIMARY KEY NOT NULL, sealed BLOB NOT NULL);";
constexpr const char* kSelectAll = "SELECT user_id, sealed FROM accounts";
// Keeps one row per user ID: a second write replaces the sealed blob in place.
constexpr const char* kUpsert =
    "INSERT INTO accounts(user_id, sealed) VALUES(?1, ?2) ON CONFLICT(user_id) DO UPDATE SET sealed = excluded.sealed";

struct Store {
  std::mutex lock;
  sqlite3* db = nullptr;
  uint8_t key[kKeyBytes] = {};
  std::map<uint8_t, UserAccountRecord> accounts;
  // Counted by the name as it was given, whether or not an account has it, and never written to
  // the database.
  std::unordered_map<std::string, uint32_t> failures;
};

Store& TheStore() {
  static Store* const store = new Store;  // never destroyed: framework threads may call in at exit
  return *store;
}

// Takes exactly 64 digits, two per byte: "1f" gives 1Fh. On failure the key may be partly
// overwritten, so the caller must set it anew or give up.
bool HexToKey(const char* hex, uint8_t (&key)[kKeyBytes]) {
  if (std::strlen(hex) != kKeyBytes * 2) return false;
  for (uint32_t i = 0; i < kKeyBytes; ++i) {
    unsigned value = 0;
    if (std::sscanf(hex + 2 * i, "%2x", &value) != 1) return false;
    key[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// The key file is made once, readable by its owner only; an existing one is used as it is.
bool KeyFromFile(const std::string& folder, uint8_t (&key)[kKeyBytes]) {
  const std::string path = folder + "/account-key";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // A file of fewer than 32 bytes is an error and is not replaced, because existing rows may be
    // sealed under its key.
    const bool ok = read(fd, key, kKeyBytes) == static_cast<ssize_t>(kKeyBytes);
    close(fd);
    return ok;
  }
  if (RAND_bytes(key, kKeyBytes) != 1) return false;
  // O_EXCL refuses a file that exists but could not be opened above, so a key already in use is
  // not overwritten.
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The key must be on disk before accounts are sealed under it; losing it would make them
  // unreadable.
  const bool ok = write(fd, key, kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && fsync(fd) == 0;
  close(fd);
  return ok;
}

// The setting wins over the file. When it is unset or not valid hex, the key file is used or made.
bool LoadKey(const std::string& folder, uint8_t (&key)[kKeyBytes]) {
  char hex[kKeyBytes * 2 + 2] = {};
  const bool fromSetting = yvo_config_get_str(kAccountKeySetting, hex, sizeof hex) != 0 && HexToKey(hex, key);
  OPENSSL_cleanse(hex, sizeof hex);
  return fromSetting || KeyFromFile(folder, key);
}

bool Seal(const Store& store, const UserAccountRecord& account, std::vector<uint8_t>& sealed) {
  sealed.assign(kSealedBytes, 0);
  // A fresh nonce for every write: GCM loses its protection when a nonce repeats under the same
  // key.
  if (RAND_bytes(sealed.data(), kNonceBytes) != 1) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int written = 0;
  int final = 0;
  // The user ID is authenticated but not encrypted, so a blob copied to another user's row fails
  // to unseal.
  const uint8_t aad = account.userId;
  // The calls must run in this order: key and nonce, the ID, the record, the final step, and only
  // then the tag, which does not exist earlier.
  const bool ok =
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, store.key, sealed.data()) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &written, &aad, 1) == 1 &&
      EVP_EncryptUpdate(ctx, sealed.data() + kNonceBytes, &written, reinterpret_cast<const uint8_t*>(&account),
                        sizeof account) == 1 &&
      EVP_EncryptFinal_ex(ctx, sealed.data() + kNonceBytes + written, &final) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, sealed.data() + kNonceBytes + sizeof account) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

bool Unseal(const Store& store, uint8_t userId, const uint8_t* sealed, size_t length, UserAccountRecord& account) {
  if (length != kSealedBytes) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  // A copy, because the OpenSSL call takes a pointer to non-const data.
  std::vector<uint8_t> tag(sealed + kNonceBytes + sizeof account, sealed + kSealedBytes);
  int written = 0;
  int final = 0;
  // The tag has to be set before the final step, which is where a wrong key, a changed blob or
  // another user ID shows up.
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, store.key, sealed) == 1 &&
                  EVP_DecryptUpdate(ctx, nullptr, &written, &userId, 1) == 1 &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(&account), &written, sealed + kNonceBytes,
                                    sizeof account) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(&account) + written, &final) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // GCM hands out plaintext before the tag is checked, so what was decrypted is wiped when the
  // check fails.
  if (!ok) OPENSSL_cleanse(&account, sizeof account);
  return ok && account.userId == userId;
}

// Returns true only when the row was written. Callers update the map after that, so a failed write
// leaves the old account in force.
bool Persist(Store& store, const UserAccountRecord& account) {
  std::vector<uint8_t> sealed;
  if (store.db == nullptr || !Seal(store, account, sealed)) return false;
  const Statement statement(store.db, kUpsert);
  return statement.get() != nullptr && sqlite3_bind_int(statement.get(), 1, account.userId) == SQLITE_OK &&
         sqlite3_bind_blob(statement.get(), 2, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT) ==
             SQLITE_OK &&
         sqlite3_step(statement.get()) == SQLITE_DONE;
}

void LoadAll(Store& store) {
  const Statement statement(store.db, kSelectAll);
  while (statement.get() != nullptr && sqlite3_step(statement.get()) == SQLITE_ROW) {
    const int id = sqlite3_column_int(statement.get(), 0);
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement.get(), 1));
    const size_t bytes = static_cast<size_t>(sqlite3_column_bytes(statement.get(), 1));
    UserAccountRecord account;
    // The ID is checked before it is narrowed to a byte: 258 would otherwise pass as 2. A row that
    // fails here is skipped in memory and stays in the database.
    if (id < 0 || id > 0xFF || blob == nullptr || !Unseal(store, static_cast<uint8_t>(id), blob, bytes, account)) {
      std::fprintf(stderr, "security: account %d cannot be read with this key; left out\n", id);
      continue;
    }
    store.accounts[static_cast<uint8_t>(id)] = account;
  }
}

// A password the store takes: printable, at most 20 characters.
bool PasswordAcceptable(const char* password) {
  // The bounded length keeps the scan inside the field when there is no terminator. An empty
  // password passes.
  const size_t length = strnlen(password, sizeof(UserAccountRecord::password));
  if (length > kMaxPasswordChars) return false;
  for (size_t i = 0; i < length; ++i) {
    if (password[i] < 0x20 || password[i] > 0x7E) return false;
  }
  return true;
}

// The marker 0Ah 00h of an empty password set through IPMI is kept as the empty password it stands for.
void NormalisePassword(UserAccountRecord& account) {
  // Both bytes of the marker are compared, so a newline followed by other characters does not
  // match.
  if (std::memcmp(account.password, kEmptyPasswordMarker, sizeof kEmptyPasswordMarker) == 0) {
    OPENSSL_cleanse(account.password, sizeof account.password);
  }
}

std::string RandomPassword() {
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  uint8_t random[kGeneratedPasswordChars];
  std::string password;
  // An empty string reports that no random bytes could be had; both callers check for it.
  if (RAND_bytes(random, sizeof random) != 1) return password;
  // The alphabet has 57 characters and leaves out I, O, l, 0 and 1, which are easily misread. A
  // byte of 60 gives index 3, the letter D.
  for (uint8_t byte : random) password.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
  OPENSSL_cleanse(random, sizeof random);
  return password;
}

bool WriteSecretFile(const std::string& path, const std::string& text) {
  // O_NOFOLLOW refuses a symbolic link at this path, so the secret is not written to a file
  // elsewhere.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The mode given to open applies only to a file it creates; fchmod also tightens one that was
  // already there.
  const bool ok = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// The first administrator: user 2 "admin", enabled, role bit 1, with the password the environment names or
// a random one left for the operator in admin-password.
bool EnsureAdministrator(Store& store, const std::string& folder) {
  auto found = store.accounts.find(kAdminUserId);
  // An account without a name counts as absent, so user 2 is set up again in that case.
  if (found != store.accounts.end() && found->second.name[0] != 0) return true;
  const char* given = std::getenv(kAdminPasswordVariable);
  std::string password = given != nullptr && given[0] != 0 ? std::string(given) : RandomPassword();
  if (password.empty() || !PasswordAcceptable(password.c_str())) {
    std::fprintf(stderr, "security: %s must be 1-20 printable characters\n", kAdminPasswordVariable);
    return false;
  }
  // The password is left in the file before the account is saved, so that no account exists with a
  // password nobody can learn.
  if (given == nullptr || given[0] == 0) {
    if (!WriteSecretFile(folder + "/admin-password", password)) return false;
    std::printf("security: the administrator's password is in %s/admin-password\n", folder.c_str());
  }
  UserAccountRecord account{};
  std::strcpy(account.name, "admin");
  std::memcpy(account.password, password.data(), password.size());
  OPENSSL_cleanse(password.data(), password.size());
  account.userId = kAdminUserId;
  account.roles = kAdminRoles;
  account.enabled = 1;
  account.rolePrivilege = 1;
  const bool ok = Persist(store, account);
  if (ok) store.accounts[kAdminUserId] = account;
  OPENSSL_cleanse(account.password, sizeof account.password);
  return ok;
}

UserAccountRecord EmptyAccount(uint8_t userId) {
  UserAccountRecord account{};
  account.userId = userId;
  return account;
}

}  // namespace

bool Open(const std::string& folder) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  // A second call while the database is open does nothing; the folder is not compared.
  if (store.db != nullptr) return true;
  // The key has to be in place before LoadAll, which unseals every row with it.
  if (!LoadKey(folder, store.key)) {
    std::fprintf(stderr, "security: no account key could be had in %s\n", folder.c_str());
    return false;
  }
  const std::string path = folder + "/accounts.db";
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection, so every use of db must stay under the
  // store's lock.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "security: cannot open %s\n", path.c_str());
    // SQLite can hand back a connection even when opening it failed, and it still has to be
    // closed; closing null does nothing.
    sqlite3_close(db);
    return false;
  }
  chmod(path.c_str(), 0600);
  store.db = db;
  LoadAll(store);
  // Runs after LoadAll, because it decides from the loaded accounts whether the administrator
  // exists.
  return EnsureAdministrator(store, folder);
}

void Close() {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  // Closing a null connection does nothing, so Close may be called twice or before Open.
  sqlite3_close(store.db);
  store.db = nullptr;
  // Passwords are wiped before clear(), which frees the memory without erasing it.
  for (auto& [id, account] : store.accounts) OPENSSL_cleanse(&account, sizeof account);
  store.accounts.clear();
  store.failures.clear();
  OPENSSL_cleanse(store.key, sizeof store.key);
}

std::optional<UserAccountRecord> Find(uint8_t userId) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  const auto found = store.accounts.find(userId);
  if (found == store.accounts.end()) return std::nullopt;
  // The caller gets a copy that includes the password and stays valid after the lock is released.
  return found->second;
}

bool PasswordKey(uint8_t userId, uint8_t* key, uint32_t size) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  std::memset(key, 0, size);
  const auto found = store.accounts.find(userId);
  if (found == store.accounts.end()) return true;  // an unused ID has the empty password
  const char* password = found->second.password;
  // Copies without a terminator and leaves the rest zero: a 6-character password with size 16
  // gives 6 bytes and 10 zeros. A 20-character one is cut to its first 16.
  std::memcpy(key, password, strnlen(password, size));
  return true;
}

uint32_t LoginFailures(const std::string& name) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  // find() rather than operator[], so that asking about a name does not add it to the map.
  const auto found = store.failures.find(name);
  return found == store.failures.end() ? 0 : found->second;
}

void RecordLoginFailure(const std::string& name) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  ++store.failures[name];
}

// Writes the account whole, or its first fields only (prefix bytes), under the store's lock.
int Write(const UserAccountRecord& given, size_t prefix, bool fromIpmi) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  const auto found = store.accounts.find(given.userId);
  // Starting from the stored account keeps the fields beyond the prefix; for an unused ID they are
  // zero.
  UserAccountRecord account = found != store.accounts.end() ? found->second : EmptyAccount(given.userId);
  std::memcpy(&account, &given, prefix);
  NormalisePassword(account);
  // Roles written through IPMI are IPMI values, not the firmware's role bits: the privilege must not follow them.
  if (fromIpmi) account.rolePrivilege = 0;
  const bool ok = Persist(store, account);
  // The map changes only after the row is written, so a failed write leaves the account as it was.
  if (ok) store.accounts[account.userId] = account;
  OPENSSL_cleanse(account.password, sizeof account.password);
  return ok ? kSmOk : -1;
}

// The bootstrap account: the first unnamed user ID from 3 up to 13, an administrator with a random name
// suffix and a random password. 0, or -1 when every ID is taken or the store refused it.
int CreateBootstrap(char (&user)[16], char (&password)[16]) {
  constexpr uint8_t kFirstFreeCandidate = 3;
  constexpr uint8_t kLastCandidate = 13;
  Store& store = TheStore();
  const std::lock_guard<std::mutex> guard(store.lock);
  uint8_t userId = 0;
  // 0 means none found yet and ends the loop once it changes. With 3 and 4 named and 5 present
  // without a name, 5 is taken.
  for (uint8_t id = kFirstFreeCandidate; id <= kLastCandidate && userId == 0; ++id) {
    const auto found = store.accounts.find(id);
    if (found == store.accounts.end() || found->second.name[0] == 0) userId = id;
  }
  uint8_t suffix[2] = {};
  std::string secret = RandomPassword();
  // The secret must fill the 16-byte output exactly; an empty one from a failed random source is
  // refused here.
  if (userId == 0 || secret.size() != sizeof password || RAND_bytes(suffix, sizeof suffix) != 1) return -1;
  UserAccountRecord account = EmptyAccount(userId);
  // Nine letters and four hex digits make 13 characters, which fit with the terminator: bytes 0Ah
  // and F3h give "bootstrap0af3".
  std::snprintf(account.name, sizeof user, "bootstrap%02x%02x", suffix[0], suffix[1]);
  std::memcpy(account.password, secret.data(), secret.size());
  account.roles = kAdminRoles;
  account.enabled = 1;
  account.rolePrivilege = 1;
  const bool ok = Persist(store, account);
  if (ok) {
    store.accounts[userId] = account;
    std::memcpy(user, account.name, sizeof user);
    // All 16 bytes are password characters, so the output has no terminator and must be read by
    // its length.
    std::memcpy(password, secret.data(), sizeof password);
  }
  OPENSSL_cleanse(account.password, sizeof account.password);
  OPENSSL_cleanse(secret.data(), secret.size());
  return ok ? 0 : -1;
}

}  // namespace security

namespace {

// The library keeps its own table of accounts: it is told of the new one as of any change made outside it,
// so that the account can log in at once.
void AnnounceAccount(const char (&name)[16]) {
  UserAccountRecord account{};
  std::memcpy(account.name, name, sizeof name);
  // Takes the store's lock for each lookup, so this must run after CreateBootstrap has released
  // it.
  if (sm_getUserByNamePW(&account) == kSmOk) {
    // The event carries the whole record, password included, which is why the local copy is wiped
    // below.
    yvo_event_type_occurred(0, "event_user_change", sizeof account, &account);
  }
  OPENSSL_cleanse(&account, sizeof account);
}

}  // namespace

int createBootstrapAccount(char user[16], char password[16]) {
  if (user == nullptr || password == nullptr) return -1;
  // Local buffers keep the caller's arrays unchanged when no account is made.
  char name[16] = {};
  char secret[16] = {};
  const int result = security::CreateBootstrap(name, secret);
  if (result == 0) {
    std::memcpy(user, name, sizeof name);
    std::memcpy(password, secret, sizeof secret);
    yvo_config_set_int("BootstrapAccountExisted", 1, 1);
    AnnounceAccount(name);
  }
  OPENSSL_cleanse(secret, sizeof secret);
  return result;
}

// An ID without an account is not an error: the fields come back zero with the ID filled in, so
// callers tell it by the empty name. Only the first kSmAccountShortBytes are written.
int sm_getUserByID(UserAccountRecord* account) {
  if (account == nullptr) return -1;
  const uint8_t userId = account->userId;
  UserAccountRecord found = security::Find(userId).value_or(UserAccountRecord{});
  found.userId = userId;
  std::memcpy(account, &found, kSmAccountShortBytes);
  OPENSSL_cleanse(&found, sizeof found);
  return kSmOk;
}

int sm_getUserByIDPW(UserAccountRecord* account) {
  if (account == nullptr) return -1;
  // Saved first, because the assignment below replaces the whole record, the ID included.
  const uint8_t userId = account->userId;
  *account = security::Find(userId).value_or(UserAccountRecord{});
  account->userId = userId;
  return kSmOk;
}

int sm_getUserByNamePW(UserAccountRecord* account) {
  if (account == nullptr) return -1;
  // The name field may be full without a terminator, so its length is bounded.
  const std::string name(account->name, strnlen(account->name, sizeof account->name));
  if (name.empty()) return kSmNoSuchName;
  // The counter is wider than a byte, since a uint8_t would never exceed FFh and the loop would
  // not end. The lowest matching ID wins, and the lock is taken anew for each one.
  for (uint32_t id = 0; id <= 0xFF; ++id) {
    const auto found = security::Find(static_cast<uint8_t>(id));
    if (found && std::strncmp(found->name, name.c_str(), sizeof found->name) == 0) {
      *account = *found;
      return kSmOk;
    }
  }
  return kSmNoSuchName;
}

int sm_setUser(UserAccountRecord* account) {
  if (account == nullptr) return -1;
  // Writes only the short prefix of the record; the fields beyond it keep their stored values.
  return security::Write(*account, kSmAccountShortBytes, false);
}

int sm_setUserPW_sData(UserAccountRecord* account, const uint8_t /*report*/[kSmRequesterReportBytes]) {
  if (account == nullptr) return -1;
  // The marker "\n" is let through although it is not printable, because Write turns it into the
  // empty password. A nonzero ignore_passwd_checking skips the test altogether.
  if (ignore_passwd_checking == 0 && std::strcmp(account->password, "\n") != 0 &&
      !security::PasswordAcceptable(account->password)) {
    return kSmPasswordRefused;
  }
  return security::Write(*account, sizeof *account, true);
}

int sm_chkUserHashPWStatus(uint32_t userId) {
  // Checked before narrowing, or 258 would be answered for user 2.
  if (userId > 0xFF) return 0;
  const auto found = security::Find(static_cast<uint8_t>(userId));
  // The answer is 1 for an ID whose account has a name; the password is not looked at.
  return found && found->name[0] != 0 ? 1 : 0;
}

int checkIsUserFailTooManyTimes(const char* name) {
  if (name == nullptr) return 0;
  uint32_t threshold = 0;
  // An unset or zero threshold turns the limit off. With 3, the third recorded failure is the
  // first to give 1.
  if (yvo_config_get_int(security::kLoginFailThresholdSetting, &threshold) == 0 || threshold == 0) return 0;
  return security::LoginFailures(name) >= threshold ? 1 : 0;
}

int pm_provisioning_Is_ProvisioningPhase3_enabled(void) { return 0; }
