// The page's files, built into the program, and the bodies of the errors httplib answers.
#include "vek_cli/serve/routes.h"
#include "vek_cli/serve/web_files.h"

namespace vek_cli::serve {

namespace {

// Looks the name up among the embedded files only, never on disk, so a name that is not in the
// table ends as a 404.
void send_page_file(const std::string& name, httplib::Response& res) {
  const EmbeddedFile* file = find_web_file(name);
  if (file == nullptr) {
    send_refusal(res, {404, "the page has no file " + name});
    return;
  }
  const std::string type(content_type_of(file->name));
  res.set_content(file->bytes.data(), file->bytes.size(), type.c_str());
}

}  // namespace

void add_page_routes(httplib::Server& server) {
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    send_page_file("index.html", res);
  });
  // httplib takes the first route that matches, and this pattern matches every GET path longer
  // than `/`. Registered before the API's routes it would answer for them. The group leaves out
  // the leading slash, so `/app.js` looks up `app.js`.
  server.Get(R"(/(.+))", [](const httplib::Request& req, httplib::Response& res) {
    send_page_file(req.matches[1], res);
  });
}

void add_error_bodies(httplib::Server& server, const ServedFile& served, std::size_t body_limit) {
  // The handler keeps a reference to `served`, which must outlive the server; `body_limit` is
  // copied.
  server.set_error_handler([&served, body_limit](const httplib::Request& req,
                                                 httplib::Response& res) {
    // An empty 403 is the gate's: a request without the token learns nothing.
    if (!res.body.empty() || res.status == 403) return;
    // A GET of an unknown path does not reach the 404 case: the page's catch-all has already given
    // it a body. The case serves other methods, such as a DELETE with no route.
    switch (res.status) {
      case 404:
        return send_refusal(res, {404, "no such thing here: " + req.method + " " + req.path});
      case 413:
        return send_refusal(res, refuse(413, served.name,
                                        "the request is larger than " + std::to_string(body_limit) +
                                            " bytes, more than any picture of an entry needs"));
      case 405:
        return send_refusal(res, {405, req.method + " is not answered here"});
      default:
        return send_refusal(res, {res.status, "the request is malformed"});
    }
  });
}

}  // namespace vek_cli::serve
