#include "server/net/metrics.h"

#include <sstream>

namespace verdalis::server {

Metrics::Metrics(std::string family, std::string help, std::string label, std::string outcomeLabel)
    : family_(std::move(family)),
      help_(std::move(help)),
      label_(std::move(label)),
      outcomeLabel_(std::move(outcomeLabel)) {}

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
    const std::string total = "verdalis_" + family_ + "s_total";
    const std::string duration = "verdalis_" + family_ + "_duration_seconds";
    out << "# HELP " << total << " " << help_ << ", by " << label_ << " and " << outcomeLabel_ << ".\n"
        << "# TYPE " << total << " counter\n";
    for (const auto& [route, stats] : routes_) {
        for (const auto& [status, count] : stats.countByStatus) {
            out << total << "{" << label_ << "=\"" << route << "\"," << outcomeLabel_ << "=\"" << status
                << "\"} " << count << "\n";
        }
    }
    out << "# HELP " << duration << " Time from a request's last byte to its answer.\n"
        << "# TYPE " << duration << " histogram\n";
    for (const auto& [route, stats] : routes_) {
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < stats.buckets.size(); ++i) {
            cumulative += stats.buckets[i];
            out << duration << "_bucket{" << label_ << "=\"" << route << "\",le=\"";
            if (i < kBucketBoundsMs.size()) {
                out << kBucketBoundsMs[i] / 1000.0;
            } else {
                out << "+Inf";
            }
            out << "\"} " << cumulative << "\n";
        }
        out << duration << "_sum{" << label_ << "=\"" << route << "\"} " << stats.sumSeconds << "\n";
        out << duration << "_count{" << label_ << "=\"" << route << "\"} " << stats.count << "\n";
    }
    return out.str();
}

}  // namespace verdalis::server
