/*
 * Declares the HTTP handlers for device provisioning; install registers them on a route table,
 * each behind bearer authentication.
 */
#pragma once

#include <httplib.h>

#include "account_directory.h"
#include "bearer_auth.h"
#include "profile_bundle.h"
#include "provisioning.h"
#include "route_table.h"

namespace qor::dev_backend {

// Device enrolment, the device's tunnel profile, its readiness long poll and the transport switch.
class ProvisioningRoutes {
 public:
  // Holds references only: the directory, provisioning, bundle and auth must outlive this object
  // and every route it installs.
  ProvisioningRoutes(AccountDirectory& directory, Provisioning& provisioning, ProfileBundle& bundle,
                     const BearerAuth& auth);

  void install(RouteTable& routes);

 private:
  void enroll(const Caller& caller, httplib::Response& res);
  void profile(const Caller& caller, httplib::Response& res) const;
  void ready(const Caller& caller, const httplib::Request& req, httplib::Response& res) const;
  void switch_transport(const Caller& caller, const httplib::Request& req, httplib::Response& res);

  AccountDirectory& directory_;
  Provisioning& provisioning_;
  ProfileBundle& bundle_;
  const BearerAuth& auth_;
};

}  // namespace qor::dev_backend
