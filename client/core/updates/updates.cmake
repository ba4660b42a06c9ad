# Update discovery and the update flow.
target_sources(qor_client_core PRIVATE
  core/updates/event_stream_parser.cpp
  core/updates/latest_update.cpp
  core/updates/reconnect_backoff.cpp
  core/updates/update_apply_controller.cpp
  core/updates/update_apply_listener.cpp
  core/updates/update_check_controller.cpp
  core/updates/update_event_stream.cpp
  core/updates/update_offer_feed.cpp
  core/updates/version_order.cpp)
