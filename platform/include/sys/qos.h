// Quality-of-service classes, with the values macOS gives them. On Linux the
// class is recorded per thread (and carried by dispatch queues and their
// workers); it does not change the scheduler's priority.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qos_class_t {
  QOS_CLASS_USER_INTERACTIVE = 0x21,
  QOS_CLASS_USER_INITIATED = 0x19,
  QOS_CLASS_DEFAULT = 0x15,
  QOS_CLASS_UTILITY = 0x11,
  QOS_CLASS_BACKGROUND = 0x09,
  QOS_CLASS_UNSPECIFIED = 0x00,
} qos_class_t;

// Relative priorities run from this value up to 0.
#define QOS_MIN_RELATIVE_PRIORITY (-15)

// The class the calling thread asked for; QOS_CLASS_UNSPECIFIED when it never
// asked, except on the main thread, which starts user-interactive.
qos_class_t qos_class_self(void);
// The class the main thread started with: QOS_CLASS_USER_INTERACTIVE.
qos_class_t qos_class_main(void);

#ifdef __cplusplus
}
#endif
