// NSStringFromRect's text: "{{x, y}, {w, h}}", each number in its shortest
// exact form ("0", "12.5", "-3").
#include <Foundation/NSGeometry.hpp>

#include <charconv>

namespace NS {
namespace {

std::string Number(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string StringFromRect(CGRect r) {
  return "{{" + Number(r.origin.x) + ", " + Number(r.origin.y) + "}, {" + Number(r.size.width) + ", " +
         Number(r.size.height) + "}}";
}

}  // namespace NS
