// JSON text from property-list objects: dictionaries with string keys, arrays,
// strings, numbers, booleans and null, inside a dictionary or an array.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace NS {

enum JSONWritingOptions : unsigned long {
  JSONWritingPrettyPrinted = 1,
  JSONWritingSortedKeys = 2,
};

class JSONSerialization {
 public:
  // True when dataWithJSONObject can write object.
  static bool isValidJSONObject(CFTypeRef object);
  // UTF-8 JSON text on one line (indented with JSONWritingPrettyPrinted), or
  // null for an object JSON cannot hold (non-finite number, non-string key,
  // another type). The caller owns the result.
  static CFDataRef dataWithJSONObject(CFTypeRef object, unsigned long options);
  // The object that UTF-8 JSON text holds (an object or an array at the top,
  // nothing after it but white space), or null for text that is not JSON.
  // Integers that fit 64 bits signed become integer numbers, other numbers
  // doubles. The caller owns the result.
  static CFTypeRef JSONObjectWithData(CFDataRef data);
};

}  // namespace NS
