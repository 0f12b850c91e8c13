// Audio sample formats of the engine (ids 1..19; 0 is none).
#pragma once

const char *af_fmt_to_str(int format);
