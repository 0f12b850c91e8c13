// One of two files that define qrb_odr_fixture::Pkt differently, as two
// test helpers once did: the one-definition check must reject them.
#include <vector>

namespace qrb_odr_fixture {
struct Pkt {
    int stream;
    double pts;
};
}

int odr_fixture_count_a()
{
    std::vector<qrb_odr_fixture::Pkt> list{{0, 1.0}};
    return (int)list.size();
}
