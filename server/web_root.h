// The browser edition served at /play/ from one folder (--web-root): which
// request paths are its, which file each names, and the whole HTTP answer
// with its type, validator, cache rule and content policy.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t WEB_PATH_MAX = 200;  // a longer /play/ path is refused with 400

// Checks the folder once at start: it must be a readable folder holding the
// page (index.html). False with a sentence for the operator otherwise.
bool web_root_usable(const std::string &dir, std::string *error);

// Whether a request path (before any '?') belongs to the edition: "/play"
// and everything under "/play/".
bool is_web_path(const std::string &path);

// The answer to a GET or HEAD of path (still percent-encoded, without its
// query) from the edition in dir. request holds the headers read so far, for
// If-None-Match and Accept-Encoding. Never reads outside dir: "..", encoded
// slashes and overlong paths get 400, anything not a plain file inside 404.
// *status is the answer's HTTP status, for the log and the counters.
std::string web_file_response(const std::string &dir, const std::string &path, const char *request,
                              size_t request_length, bool head, int *status);
