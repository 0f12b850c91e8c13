#include "device_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "../runtime/locked_file.h"

namespace qrb::coreaudio::device_state {
namespace {

constinit qrb::runtime::LockedFile state_file{"audio-server-devices", "qrb: audio server device state"};

// One line per device: uid, hog owner, mixing, then the physical format's
// nine fields. UIDs are written with spaces and tabs escaped as %XX.
std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= ' ' || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, State> Parse(const std::string& text) {
  std::map<std::string, State> states;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string uid;
    State s;
    int mixing = 1;
    AudioStreamBasicDescription& f = s.physicalFormat;
    if (fields >> uid >> s.hogOwner >> mixing >> f.mSampleRate >> f.mFormatID >> f.mFormatFlags >> f.mBytesPerPacket >>
        f.mFramesPerPacket >> f.mBytesPerFrame >> f.mChannelsPerFrame >> f.mBitsPerChannel) {
      s.mixing = mixing != 0;
      states[Unescape(uid)] = s;
    }
  }
  return states;
}

std::string Format(const std::map<std::string, State>& states) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& [uid, s] : states) {
    const AudioStreamBasicDescription& f = s.physicalFormat;
    out << Escape(uid) << ' ' << s.hogOwner << ' ' << (s.mixing ? 1 : 0) << ' ' << f.mSampleRate << ' ' << f.mFormatID
        << ' ' << f.mFormatFlags << ' ' << f.mBytesPerPacket << ' ' << f.mFramesPerPacket << ' ' << f.mBytesPerFrame
        << ' ' << f.mChannelsPerFrame << ' ' << f.mBitsPerChannel << '\n';
  }
  return out.str();
}

bool Same(const State& a, const State& b) {
  return a.hogOwner == b.hogOwner && a.mixing == b.mixing &&
         std::memcmp(&a.physicalFormat, &b.physicalFormat, sizeof a.physicalFormat) == 0;
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

State Get(const std::string& uid, const State& initial) {
  State found = initial;
  Update(uid, initial, [&](State& s) {
    found = s;
    return false;
  });
  return found;
}

bool Update(const std::string& uid, const State& initial, const std::function<bool(State&)>& change) {
  bool answer = false, ran = false;
  state_file.Transact([&](std::string& text) {
    ran = true;
    std::map<std::string, State> states = Parse(text);
    auto it = states.try_emplace(uid, initial).first;
    if (!Alive(it->second.hogOwner)) it->second.hogOwner = -1;
    answer = change(it->second);
    if (!answer) return false;
    // A device back in its first state needs no entry, so the file stays small.
    if (Same(it->second, initial)) states.erase(it);
    text = Format(states);
    return true;
  });
  if (!ran) {  // no store: the change applies to nothing that lasts
    State local = initial;
    change(local);
    return false;
  }
  return answer;
}

}  // namespace qrb::coreaudio::device_state
