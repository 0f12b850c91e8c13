// The unified system log over syslog (or standard error), with a capture
// for tests.
#include <os/log.h>
#include <sim/unified_log.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

struct qrb_os_log {
  std::string subsystem;
  std::string category;
};

namespace {

struct LogState {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, qrb_os_log*> loggers;
  std::set<os_log_type_t> disabled{OS_LOG_TYPE_DEBUG};
  bool capturing = false;
  std::vector<qrb::sim::unified_log::Entry> captured;
};

LogState& State() {
  static auto* state = new LogState;
  return *state;
}

// The format without privacy markers: "%{public}s" becomes "%s".
std::string PlainFormat(const char* format) {
  std::string out;
  for (const char* p = format; *p; p++) {
    out += *p;
    if (*p == '%' && p[1] == '{') {
      const char* end = strchr(p, '}');
      if (end) p = end;
    }
  }
  return out;
}

int SyslogPriority(os_log_type_t type) {
  switch (type) {
    case OS_LOG_TYPE_DEBUG: return LOG_DEBUG;
    case OS_LOG_TYPE_INFO: return LOG_INFO;
    case OS_LOG_TYPE_ERROR: return LOG_ERR;
    case OS_LOG_TYPE_FAULT: return LOG_CRIT;
    default: return LOG_NOTICE;
  }
}

void Emit(const qrb_os_log& log, os_log_type_t type, const std::string& message) {
  const char* sink = getenv("QRB_UNIFIED_LOG");
  if (sink && strcmp(sink, "stderr") == 0)
    fprintf(stderr, "[%s:%s] %s\n", log.subsystem.c_str(), log.category.c_str(), message.c_str());
  else
    syslog(LOG_USER | SyslogPriority(type), "[%s:%s] %s", log.subsystem.c_str(), log.category.c_str(),
           message.c_str());
}

}  // namespace

extern "C" os_log_t os_log_create(const char* subsystem, const char* category) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  auto key = std::make_pair(std::string(subsystem ? subsystem : ""), std::string(category ? category : ""));
  qrb_os_log*& log = s.loggers[key];
  if (!log) log = new qrb_os_log{key.first, key.second};
  return log;
}

extern "C" bool os_log_type_enabled(os_log_t log, os_log_type_t type) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  return log && !s.disabled.count(type);
}

extern "C" void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...) {
  if (!log || !format || !os_log_type_enabled(log, type)) return;
  std::string plain = PlainFormat(format);
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, plain.c_str(), copy);
  va_end(copy);
  std::string message(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(message.data(), size_t(n) + 1, plain.c_str(), ap);
  va_end(ap);
  {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.capturing) s.captured.push_back({log->subsystem, log->category, type, message});
  }
  Emit(*log, type, message);
}

namespace qrb::sim::unified_log {

void StartCapture() {
  std::lock_guard lock(State().mutex);
  State().capturing = true;
  State().captured.clear();
}

std::vector<Entry> Captured() {
  std::lock_guard lock(State().mutex);
  return State().captured;
}

void StopCapture() {
  std::lock_guard lock(State().mutex);
  State().capturing = false;
  State().captured.clear();
}

void SetTypeEnabled(os_log_type_t type, bool enabled) {
  std::lock_guard lock(State().mutex);
  if (enabled)
    State().disabled.erase(type);
  else
    State().disabled.insert(type);
}

void Reset() {
  std::lock_guard lock(State().mutex);
  State().disabled = {OS_LOG_TYPE_DEBUG};
  State().capturing = false;
  State().captured.clear();
}

}  // namespace qrb::sim::unified_log
