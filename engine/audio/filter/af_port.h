// What an audio filter's processing step needs of its pins: read its input
// (or put a frame or the end of stream back), write its output, ask to run
// again and report failure. The filter wrappers implement it over their pins;
// the processing cores of the audio filters work only through it.
#pragma once

struct qv_aframe;

enum af_port_read {
    AF_PORT_NONE,   // nothing there yet (data is requested)
    AF_PORT_FRAME,  // an audio frame
    AF_PORT_EOF,    // end of stream
    AF_PORT_OTHER,  // a frame of another type, held by the port until the next read
};

struct af_port {
    void *ctx;
    enum af_port_read (*read)(void *ctx, struct qv_aframe **frame);
    // The next read returns this frame again.
    void (*unread)(void *ctx, struct qv_aframe *frame);
    // The next read returns the end of stream again.
    void (*repeat_eof)(void *ctx);
    // Passes a frame on; null passes the end of stream.
    void (*write)(void *ctx, struct qv_aframe *frame);
    // Passes the frame of another type just read on unchanged.
    void (*write_other)(void *ctx);
    // Run the step again within the current graph run.
    void (*progress)(void *ctx);
    // More input wanted, and run again once it is there.
    void (*request_input)(void *ctx);
    void (*failed)(void *ctx);
};
