// The other definition of qrb_odr_fixture::Pkt (see odr_twice_a.cc).
#include <cstdint>
#include <vector>

namespace qrb_odr_fixture {
struct Pkt {
    int stream;
    double pts, dts;
    int64_t pos;
};
}

int odr_fixture_count_b()
{
    std::vector<qrb_odr_fixture::Pkt> list{{0, 1.0, 1.0, 0}};
    return (int)list.size();
}
