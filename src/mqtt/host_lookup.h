// A host name turned into a numeric address without blocking the event loop: a broker's name
// whose DNS server is away must not hold back a sample tick for the resolver's time-outs.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

class HostLookup : public QObject {
    Q_OBJECT
  public:
    // The numeric addresses ("192.0.2.7", "::1") in the resolver's order, or none and a
    // reason.
    using Done =
        std::function<void(const std::vector<std::string>& addresses, const std::string& error)>;

    explicit HostLookup(QObject* parent = nullptr);
    ~HostLookup() override;

    // Resolves `host` in the background; `done` is called later from the event loop, never
    // from inside Start. A lookup still running is cancelled first.
    void Start(const std::string& host, Done done);
    void Cancel();

  private:
    struct Request;
    void Check();
    void Finish(const std::vector<std::string>& addresses, const std::string& error);

    std::unique_ptr<Request> request_;
    Done done_;
    QTimer checkTimer_;
    int checks_ = 0;
};

}  // namespace morvane
