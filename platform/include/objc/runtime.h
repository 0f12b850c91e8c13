// Associated objects: a value kept by an owner object under a key (the
// address of a private static), released when the owner is freed or the
// value is replaced. Owners and values are the platform's NS objects.
#pragma once
#include <Foundation/Foundation.hpp>

enum objc_AssociationPolicy : uintptr_t {
  OBJC_ASSOCIATION_ASSIGN = 0,
  OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
  OBJC_ASSOCIATION_RETAIN = 01401,
};

// Keeps `value` (retained unless the policy is ASSIGN; null removes it).
void objc_setAssociatedObject(NS::Object* object, const void* key, NS::Object* value, objc_AssociationPolicy policy);
// The value under `key`, not retained; null when there is none.
NS::Object* objc_getAssociatedObject(NS::Object* object, const void* key);
// Drops every association of an owner that is being freed.
void objc_removeAssociatedObjects(NS::Object* object);
