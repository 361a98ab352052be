// A prepared SQLite statement of the board's stores, finalized on every path. Every value is bound, never
// spliced into the text of a statement.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

class Statement {
 public:
  // Without a database, or when the text does not prepare, the statement is empty.
  Statement(sqlite3* db, const char* sql) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  bool Bind(int index, int64_t value) { return sqlite3_bind_int64(statement_, index, value) == SQLITE_OK; }
  // The text must outlive the statement's step.
  bool BindText(int index, const char* text) {
    return sqlite3_bind_text(statement_, index, text, -1, SQLITE_STATIC) == SQLITE_OK;
  }
  bool BindText(int index, const std::string& text) {
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  bool BindBlob(int index, const uint8_t* data, int bytes) {
    return sqlite3_bind_blob(statement_, index, data, bytes, SQLITE_STATIC) == SQLITE_OK;
  }
  int Parameters() const { return sqlite3_bind_parameter_count(statement_); }
  int Step() { return sqlite3_step(statement_); }

  int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string Column(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int bytes = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), bytes);
  }
  // False unless the column holds exactly bytes bytes.
  bool Blob(int column, uint8_t* out, int bytes) const {
    if (sqlite3_column_bytes(statement_, column) != bytes) return false;
    const void* data = sqlite3_column_blob(statement_, column);
    if (data == nullptr) return false;
    std::memcpy(out, data, static_cast<size_t>(bytes));
    return true;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};
