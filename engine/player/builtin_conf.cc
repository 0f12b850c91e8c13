// Built-in profiles. "libqov" is applied to every player created through
// the client interface: an embedded player reads no user configuration and
// scripts, leaves the terminal alone, has no default key bindings, takes no
// keys from the video window and no media keys, and stays idle without a
// file. A client may switch these back on before initialising. "encoding"
// is applied in encoding mode: the encoding outputs, and one run through the
// playlist without windows or resume files. "sw-fast" trades the software
// scaler's quality for speed.
#include "player/builtin_conf.h"

const char qv_builtin_config[] =
    "[libqov]\n"
    "config=no\n"
    "load-scripts=no\n"
    "terminal=no\n"
    "input-default-bindings=no\n"
    "input-vo-keyboard=no\n"
    "input-media-keys=no\n"
    "idle=yes\n"
    "[encoding]\n"
    "vo=lavc\n"
    "ao=lavc\n"
    "keep-open=no\n"
    "force-window=no\n"
    "gapless-audio=yes\n"
    "resume-playback=no\n"
    "[sw-fast]\n"
    "sws-scaler=bilinear\n"
    "sws-fast=yes\n";
