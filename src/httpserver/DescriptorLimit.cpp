/*
 * Reads and raises the soft RLIMIT_NOFILE, passing what the system reports through AsSize and
 * answering 1024 when getrlimit fails.
 */
#include "httpserver/DescriptorLimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace mossbell {

namespace {

// RLIM_INFINITY and anything above INT_MAX become INT_MAX, since descriptors are ints.
std::size_t AsSize(rlim_t nLimit) {
    if (nLimit == RLIM_INFINITY) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<std::size_t>(std::min<rlim_t>(nLimit, std::numeric_limits<int>::max()));
}

}  // namespace

std::size_t RaiseDescriptorLimit() {
    rlimit Limit{};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0) {
        return 1024;
    }
    if (Limit.rlim_cur != Limit.rlim_max) {
        rlimit Raised = Limit;
        Raised.rlim_cur = Limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &Raised) == 0) {
            return AsSize(Raised.rlim_cur);
        }
    }
    // Reached when soft already equals hard or setrlimit refused, so the limit read first still
    // holds.
    return AsSize(Limit.rlim_cur);
}

std::size_t DescriptorLimit() {
    rlimit Limit{};
    return ::getrlimit(RLIMIT_NOFILE, &Limit) == 0 ? AsSize(Limit.rlim_cur) : 1024;
}

}  // namespace mossbell
