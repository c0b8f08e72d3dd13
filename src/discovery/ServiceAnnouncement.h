#pragma once

#include <memory>

// Announces this copy of lanfile on the local network while it lives: a DNS-SD service of
// type _lanfile._tcp on the receiving server's port, named after the host, through the
// system's mDNS responder. Create it once the server listens and destroy it before the
// server stops. Where no responder runs, nothing is announced; the program says so in one
// line on standard error (once per process) and goes on as before.
//
// Threads: the responder's callbacks run on a thread of the announcement's own; create and
// destroy it on one thread.
class ServiceAnnouncement {
  public:
    explicit ServiceAnnouncement(int port);
    ~ServiceAnnouncement();
    ServiceAnnouncement(const ServiceAnnouncement&) = delete;
    ServiceAnnouncement& operator=(const ServiceAnnouncement&) = delete;

    // Whether the responder has answered (it is asked on a thread of its own, so not at
    // once; false without one).
    bool Running() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
