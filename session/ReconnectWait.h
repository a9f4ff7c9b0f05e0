#pragma once

#include <cstdint>
#include <random>
#include <utility>

namespace zelto {

// The wait before the client tries to get back in after it lost its
// session, so that a service restart does not bring every client back in
// the same instant. The first wait after a good session is drawn from
// 0.5 to 1 s; each further consecutive failure to get back in doubles the
// range (1 to 2 s, 2 to 4 s, ...) up to 15 to 30 s; a good login resets it.
// The random source can be seeded, so tests see reproducible draws.
class CReconnectWait {
public:
    static constexpr int kFirstMinMs = 500;
    static constexpr int kFirstMaxMs = 1000;
    static constexpr int kCapMinMs = 15000;
    static constexpr int kCapMaxMs = 30000;

    CReconnectWait();
    void Seed(std::uint32_t seed) { m_random.seed(seed); }

    // The wait before the next attempt; counts one more attempt.
    int Next();
    // A good login (or the user's own restart): the next wait is a first one.
    void Reset() { m_attempt = 0; }
    // Attempts since the last reset.
    int Attempts() const { return m_attempt; }

    // The range of the wait before the attempt-th attempt (0 = the first).
    static std::pair<int, int> Range(int attempt);

private:
    std::mt19937 m_random;
    int m_attempt = 0;
};

} // namespace zelto
