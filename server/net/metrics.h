#pragma once
// Request counts and latencies per route (or per operation), rendered in the Prometheus text format for
// GET /metrics. One object a family: the HTTP routes, the room service's operations, the chat service's.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace verdalis::server {

class Metrics {
public:
    // The series are verdalis_<family>s_total{<label>=…,<outcomeLabel>=…} and
    // verdalis_<family>_duration_seconds{<label>=…}; `help` says what is counted.
    explicit Metrics(std::string family = "http_request", std::string help = "HTTP requests answered",
                     std::string label = "route", std::string outcomeLabel = "status");

    // `route` is the route's label (a small fixed set), `status` the HTTP status answered (or the outcome
    // code of an operation, 0 for success).
    void record(const std::string& route, int status, std::int64_t latencyMicros);
    std::string render() const;

    // Upper bounds of the latency histogram, in milliseconds; the last bucket is +Inf.
    static constexpr std::array<double, 12> kBucketBoundsMs{0.25, 0.5, 1,   2,   5,    10,
                                                            25,   50,  100, 250, 1000, 5000};

private:
    std::string family_, help_, label_, outcomeLabel_;
    struct RouteStats {
        std::map<int, std::uint64_t> countByStatus;
        std::array<std::uint64_t, kBucketBoundsMs.size() + 1> buckets{};
        std::uint64_t count = 0;
        double sumSeconds = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, RouteStats> routes_;
};

}  // namespace verdalis::server
