#include "server/net/metrics.h"

#include <sstream>

namespace verdalis::server {

void Metrics::record(const std::string& route, int status, std::int64_t latencyMicros) {
    const double ms = static_cast<double>(latencyMicros) / 1000.0;
    std::lock_guard lock(mutex_);
    RouteStats& stats = routes_[route];
    ++stats.countByStatus[status];
    ++stats.count;
    stats.sumSeconds += ms / 1000.0;
    std::size_t bucket = 0;
    while (bucket < kBucketBoundsMs.size() && ms > kBucketBoundsMs[bucket]) ++bucket;
    ++stats.buckets[bucket];
}

std::string Metrics::render() const {
    std::ostringstream out;
    std::lock_guard lock(mutex_);
    out << "# HELP verdalis_http_requests_total HTTP requests answered, by route and status.\n"
        << "# TYPE verdalis_http_requests_total counter\n";
    for (const auto& [route, stats] : routes_) {
        for (const auto& [status, count] : stats.countByStatus) {
            out << "verdalis_http_requests_total{route=\"" << route << "\",status=\"" << status << "\"} "
                << count << "\n";
        }
    }
    out << "# HELP verdalis_http_request_duration_seconds Time from a request's last byte to its answer.\n"
        << "# TYPE verdalis_http_request_duration_seconds histogram\n";
    for (const auto& [route, stats] : routes_) {
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < stats.buckets.size(); ++i) {
            cumulative += stats.buckets[i];
            out << "verdalis_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\"";
            if (i < kBucketBoundsMs.size()) {
                out << kBucketBoundsMs[i] / 1000.0;
            } else {
                out << "+Inf";
            }
            out << "\"} " << cumulative << "\n";
        }
        out << "verdalis_http_request_duration_seconds_sum{route=\"" << route << "\"} " << stats.sumSeconds
            << "\n";
        out << "verdalis_http_request_duration_seconds_count{route=\"" << route << "\"} " << stats.count
            << "\n";
    }
    return out.str();
}

}  // namespace verdalis::server
