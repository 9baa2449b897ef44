#include "services/http/paged_list.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace verdalis::services {
namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Reading {
    HttpClient* client = nullptr;
    std::string firstUrl;
    PagedListLimits limits;
    std::chrono::steady_clock::time_point deadline;
    std::function<void(PagedListResult)> done;
    PagedListResult result;
};

void finish(const std::shared_ptr<Reading>& reading) {
    auto done = std::move(reading->done);
    if (done) done(std::move(reading->result));
}

void readPage(const std::shared_ptr<Reading>& reading, std::string url) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reading->deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        reading->result.error =
            "the time for the list ran out after " + std::to_string(reading->result.pages) + " pages";
        finish(reading);
        return;
    }
    HttpRequestSpec request;
    request.url = std::move(url);
    request.timeoutMs = static_cast<int>(std::min<long long>(reading->limits.pageTimeoutMs, left.count()));
    request.maxAnswerBytes = reading->limits.maxPageBytes;
    reading->client->fetch(std::move(request), [reading](HttpResult answer) {
        PagedListResult& result = reading->result;
        const std::string which = "page " + std::to_string(result.pages + 1);
        if (!answer.ok || answer.status != 200) {
            result.error =
                which + ": " + (answer.ok ? "HTTP " + std::to_string(answer.status) : answer.error);
            finish(reading);
            return;
        }
        auto page = nlohmann::json::parse(answer.body, nullptr, false);
        if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) {
            result.error = which + ": the answer has no \"data\" list";
            finish(reading);
            return;
        }
        for (auto& item : page["data"]) result.items.push_back(std::move(item));
        ++result.pages;
        result.ok = true;
        bool refused = false;
        std::optional<std::string> next = nextPageUrl(page, reading->firstUrl, refused);
        if (!next) {
            if (refused)
                result.error = which + " links to another address; the list was read no further";
            else
                result.complete = true;
            finish(reading);
            return;
        }
        if (result.pages >= reading->limits.maxPages) {
            result.error = "the list has more than " + std::to_string(reading->limits.maxPages) + " pages";
            finish(reading);
            return;
        }
        readPage(reading, std::move(*next));
    });
}

}  // namespace

std::optional<std::string> nextPageUrl(const nlohmann::json& page, const std::string& firstUrl,
                                       bool& refused) {
    refused = false;
    const nlohmann::json* paging = page.is_object() && page.contains("paging") ? &page["paging"] : nullptr;
    if (!paging || !paging->is_object() || !paging->contains("next") || !(*paging)["next"].is_string())
        return std::nullopt;
    std::string next = (*paging)["next"].get<std::string>();
    auto first = parseHttpUrl(firstUrl);
    auto parsed = parseHttpUrl(next);
    if (!first || !parsed || lowerCase(parsed->origin()) != lowerCase(first->origin())) {
        refused = true;
        return std::nullopt;
    }
    return next;
}

void fetchPagedList(HttpClient& client, const std::string& firstUrl, const PagedListLimits& limits,
                    std::function<void(PagedListResult)> done) {
    auto reading = std::make_shared<Reading>();
    reading->client = &client;
    reading->firstUrl = firstUrl;
    reading->limits = limits;
    reading->deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    reading->done = std::move(done);
    readPage(reading, firstUrl);
}

}  // namespace verdalis::services
