// Names of the functions that the platform image exports to applications.
#include "api_names.h"

namespace elfscope {

namespace {

// The order and any repeats of entries do not matter: build_platform_set copies them into a
// std::set, which sorts them and keeps one of each.
const char* const kPlatformApiNames[] = {
    "att_dispatch_client_can_send_now", "att_dispatch_client_request_can_send_now_event",
    "att_dispatch_register_client", "att_dispatch_register_server",
    "att_dispatch_server_can_send_now", "att_dispatch_server_request_can_send_now_event",
    "att_emit_general_event", "att_server_can_send_packet_now", "att_server_deferred_read_response",
    "att_server_get_mtu", "att_server_indicate", "att_server_init", "att_server_notify",
    "att_server_register_packet_handler", "att_server_request_can_send_now_event", "att_set_db",
    "att_set_read_callback", "att_set_write_callback", "bd_addr_cmp", "bd_addr_copy",
    "bd_addr_to_str", "big_endian_read_16", "big_endian_read_32", "big_endian_store_16",
    "big_endian_store_32", "btstack_config", "btstack_get_capabilities",
    "btstack_memory_pool_create", "btstack_memory_pool_free", "btstack_memory_pool_get",
    "btstack_push_user_msg", "btstack_push_user_runnable", "btstack_reset", "char_for_nibble",
    "eTaskConfirmSleepModeStatus", "gap_add_dev_to_periodic_list", "gap_add_dev_to_resolving_list",
    "gap_add_whitelist", "gap_aes_encrypt", "gap_clear_resolving_list", "gap_clear_white_lists",
    "gap_clr_adv_set", "gap_clr_periodic_adv_list", "gap_create_connection_cancel",
    "gap_default_periodic_adv_sync_transfer_param", "gap_disconnect", "gap_disconnect2",
    "gap_disconnect_all", "gap_ext_create_connection", "gap_ext_create_connection_v2",
    "gap_get_connection_parameter_range", "gap_le_read_channel_map", "gap_periodic_adv_create_sync",
    "gap_periodic_adv_create_sync_cancel", "gap_periodic_adv_set_info_transfer",
    "gap_periodic_adv_sync_transfer", "gap_periodic_adv_sync_transfer_param",
    "gap_periodic_adv_term_sync", "gap_read_antenna_info", "gap_read_local_resolving_addr",
    "gap_read_local_tx_power_level", "gap_read_peer_resolving_addr",
    "gap_read_periodic_adv_list_size", "gap_read_phy", "gap_read_remote_tx_power_level",
    "gap_read_remote_used_features", "gap_read_remote_version", "gap_read_rssi",
    "gap_read_white_lists_size", "gap_remove_dev_from_resolving_list", "gap_remove_whitelist",
    "gap_rmv_adv_set", "gap_rmv_dev_from_periodic_list", "gap_rx_test_v2", "gap_rx_test_v3",
    "gap_set_addr_resolution_enable", "gap_set_adv_set_random_addr",
    "gap_set_callback_for_next_hci", "gap_set_connection_cte_request_enable",
    "gap_set_connection_cte_response_enable", "gap_set_connection_cte_rx_param",
    "gap_set_connection_cte_tx_param", "gap_set_connection_parameter_range",
    "gap_set_connectionless_cte_tx_enable", "gap_set_connectionless_cte_tx_param",
    "gap_set_connectionless_iq_sampling_enable", "gap_set_data_length", "gap_set_def_phy",
    "gap_set_default_subrate", "gap_set_ext_adv_data", "gap_set_ext_adv_enable",
    "gap_set_ext_adv_para", "gap_set_ext_scan_enable", "gap_set_ext_scan_para",
    "gap_set_ext_scan_response_data", "gap_set_host_channel_classification",
    "gap_set_path_loss_reporting_enable", "gap_set_path_loss_reporting_param",
    "gap_set_periodic_adv_data", "gap_set_periodic_adv_enable", "gap_set_periodic_adv_para",
    "gap_set_periodic_adv_para_v2", "gap_set_periodic_adv_rsp_data",
    "gap_set_periodic_adv_rx_enable", "gap_set_periodic_adv_subevent_data",
    "gap_set_periodic_sync_subevent", "gap_set_phy", "gap_set_privacy_mode",
    "gap_set_random_device_address", "gap_set_resolvable_private_addr_timeout",
    "gap_set_tx_power_reporting_enable", "gap_start_ccm", "gap_subrate_request", "gap_test_end",
    "gap_tx_test_v2", "gap_tx_test_v4", "gap_update_connection_parameters",
    "gap_vendor_tx_continuous_wave", "gatt_client_cancel_write",
    "gatt_client_discover_characteristic_descriptors",
    "gatt_client_discover_characteristics_for_handle_range_by_uuid128",
    "gatt_client_discover_characteristics_for_handle_range_by_uuid16",
    "gatt_client_discover_characteristics_for_service", "gatt_client_discover_primary_services",
    "gatt_client_discover_primary_services_by_uuid128",
    "gatt_client_discover_primary_services_by_uuid16", "gatt_client_exchange_mtu_request",
    "gatt_client_execute_write", "gatt_client_find_included_services_for_service",
    "gatt_client_get_mtu", "gatt_client_is_ready",
    "gatt_client_listen_for_characteristic_value_updates", "gatt_client_prepare_write",
    "gatt_client_read_characteristic_descriptor_using_descriptor_handle",
    "gatt_client_read_long_characteristic_descriptor_using_descriptor_handle",
    "gatt_client_read_long_characteristic_descriptor_using_descriptor_handle_with_offset",
    "gatt_client_read_long_value_of_characteristic_using_value_handle",
    "gatt_client_read_long_value_of_characteristic_using_value_handle_with_offset",
    "gatt_client_read_multiple_characteristic_values",
    "gatt_client_read_value_of_characteristic_using_value_handle",
    "gatt_client_read_value_of_characteristics_by_uuid128",
    "gatt_client_read_value_of_characteristics_by_uuid16", "gatt_client_register_handler",
    "gatt_client_reliable_write_long_value_of_characteristic",
    "gatt_client_signed_write_without_response",
    "gatt_client_write_characteristic_descriptor_using_descriptor_handle",
    "gatt_client_write_client_characteristic_configuration",
    "gatt_client_write_long_characteristic_descriptor_using_descriptor_handle",
    "gatt_client_write_long_characteristic_descriptor_using_descriptor_handle_with_offset",
    "gatt_client_write_long_value_of_characteristic",
    "gatt_client_write_long_value_of_characteristic_with_offset",
    "gatt_client_write_value_of_characteristic",
    "gatt_client_write_value_of_characteristic_without_response", "hci_add_event_handler",
    "hci_power_control", "hci_register_acl_packet_handler", "kv_commit", "kv_get", "kv_init",
    "kv_init_backend", "kv_put", "kv_remove", "kv_remove_all", "kv_value_modified",
    "kv_value_modified_of_key", "kv_visit", "l2cap_add_event_handler", "l2cap_can_send_packet_now",
    "l2cap_create_le_credit_based_connection_request", "l2cap_credit_based_send",
    "l2cap_credit_based_send_continue", "l2cap_disconnect",
    "l2cap_get_le_credit_based_connection_credits", "l2cap_get_peer_mtu_for_local_cid",
    "l2cap_init", "l2cap_le_send_flow_control_credit", "l2cap_max_le_mtu",
    "l2cap_register_packet_handler", "l2cap_register_service", "l2cap_request_can_send_now_event",
    "l2cap_request_connection_parameter_update", "l2cap_send_echo_request",
    "l2cap_unregister_service", "le_device_db_add", "le_device_db_find", "le_device_db_from_key",
    "le_device_db_iter_cur", "le_device_db_iter_cur_key", "le_device_db_iter_init",
    "le_device_db_iter_next", "le_device_db_remove_key", "ll_ackable_packet_alloc",
    "ll_ackable_packet_get_status", "ll_ackable_packet_run", "ll_ackable_packet_set_tx_data",
    "ll_adjust_conn_peer_tx_power", "ll_aes_encrypt", "ll_allow_nonstandard_adv_type",
    "ll_attach_cte_to_adv_set", "ll_channel_monitor_alloc", "ll_channel_monitor_check_each_pdu",
    "ll_channel_monitor_get_1st_pdu_time", "ll_channel_monitor_run", "ll_config", "ll_conn_abort",
    "ll_create_conn", "ll_dhkey_generated", "ll_free", "ll_get_capabilities",
    "ll_get_conn_events_info", "ll_get_conn_info", "ll_get_heap_free_size", "ll_get_states",
    "ll_hint_on_ce_len", "ll_install_ecc_engine", "ll_legacy_adv_set_interval", "ll_lock_frequency",
    "ll_malloc", "ll_override_whitening_init_value", "ll_p256_key_pair_generated",
    "ll_raw_packet_alloc", "ll_raw_packet_free", "ll_raw_packet_get_bare_rx_data",
    "ll_raw_packet_get_iq_samples", "ll_raw_packet_get_rx_data", "ll_raw_packet_recv",
    "ll_raw_packet_send", "ll_raw_packet_set_bare_data", "ll_raw_packet_set_bare_mode",
    "ll_raw_packet_set_fake_cte_info", "ll_raw_packet_set_param", "ll_raw_packet_set_rx_cte",
    "ll_raw_packet_set_tx_cte", "ll_raw_packet_set_tx_data", "ll_register_hci_acl_previewer",
    "ll_scan_set_fixed_channel", "ll_scanner_enable_iq_sampling",
    "ll_scanner_enable_iq_sampling_on_legacy", "ll_set_adv_access_address",
    "ll_set_adv_coded_scheme", "ll_set_conn_acl_report_latency", "ll_set_conn_coded_scheme",
    "ll_set_conn_interval_unit", "ll_set_conn_latency", "ll_set_conn_tx_power", "ll_set_cte_bit",
    "ll_set_def_antenna", "ll_set_initiating_coded_scheme", "ll_set_max_conn_number",
    "ll_set_tx_power_range", "ll_unlock_frequency", "nibble_for_char", "platform_calibrate_rt_clk",
    "platform_call_on_stack", "platform_cancel_us_timer", "platform_config",
    "platform_controller_run", "platform_create_us_timer", "platform_delete_timer",
    "platform_enable_irq", "platform_get_current_task", "platform_get_gen_os_driver",
    "platform_get_heap_status", "platform_get_link_layer_interf", "platform_get_rtos_heap_mem",
    "platform_get_task_handle", "platform_get_timer_counter", "platform_get_us_time",
    "platform_get_version", "platform_hrng", "platform_init_controller",
    "platform_install_isr_stack", "platform_install_task_stack", "platform_os_idle_resumed_hook",
    "platform_patch_rf_init_data", "platform_post_sleep_processing",
    "platform_pre_sleep_processing", "platform_pre_suppress_cycles_and_sleep_processing",
    "platform_pre_suppress_ticks_and_sleep_processing", "platform_printf",
    "platform_raise_assertion", "platform_rand", "platform_read_info",
    "platform_read_persistent_reg", "platform_reset", "platform_rt_rc_auto_tune",
    "platform_rt_rc_auto_tune2", "platform_rt_rc_tune", "platform_set_abs_timer",
    "platform_set_evt_callback", "platform_set_evt_callback_table", "platform_set_irq_callback",
    "platform_set_irq_callback_table", "platform_set_rf_clk_source", "platform_set_rf_init_data",
    "platform_set_rf_power_mapping", "platform_set_timer", "platform_shutdown",
    "platform_switch_app", "platform_trace_raw", "platform_write_persistent_reg", "printf_hexdump",
    "prvTaskExitError", "pvPortMalloc", "pvTaskIncrementMutexHeldCount", "pvTimerGetTimerID",
    "pxPortInitialiseStack", "reverse_128", "reverse_24", "reverse_256", "reverse_48", "reverse_56",
    "reverse_64", "reverse_bd_addr", "reverse_bytes", "sm_add_event_handler",
    "sm_address_resolution_lookup", "sm_authenticated", "sm_authorization_decline",
    "sm_authorization_grant", "sm_authorization_state", "sm_bonding_decline", "sm_config",
    "sm_config_conn", "sm_encryption_key_size", "sm_just_works_confirm", "sm_le_device_key",
    "sm_numeric_comparison_confirm", "sm_passkey_input", "sm_private_random_address_generation_get",
    "sm_private_random_address_generation_get_mode",
    "sm_private_random_address_generation_set_mode",
    "sm_private_random_address_generation_set_update_period", "sm_register_external_ltk_callback",
    "sm_register_oob_data_callback", "sm_register_sc_oob_data_callback", "sm_request_pairing",
    "sm_sc_generate_oob_data", "sm_send_security_request", "sm_set_accepted_stk_generation_methods",
    "sm_set_authentication_requirements", "sm_set_encryption_key_size_range",
    "sm_set_key_distribution_flags", "sm_set_persistent_irk", "sscanf_bd_addr",
    "sysSetPublicDeviceAddr", "uuid128_to_str", "uuid_add_bluetooth_prefix",
    "uuid_has_bluetooth_prefix", "uxListRemove", "uxQueueMessagesWaiting",
    "uxQueueMessagesWaitingFromISR", "uxQueueSpacesAvailable", "uxTaskGetStackHighWaterMark",
    "uxTaskPriorityGet", "uxTaskPriorityGetFromISR", "vListInitialise", "vListInitialiseItem",
    "vListInsert", "vListInsertEnd", "vPortEndScheduler", "vPortEnterCritical", "vPortExitCritical",
    "vPortFree", "vPortSuppressTicksAndSleep", "vPortValidateInterruptPriority", "vQueueDelete",
    "vQueueWaitForMessageRestricted", "vTaskDelay", "vTaskInternalSetTimeOutState",
    "vTaskMissedYield", "vTaskPlaceOnEventList", "vTaskPlaceOnEventListRestricted",
    "vTaskPriorityDisinheritAfterTimeout", "vTaskPrioritySet", "vTaskResume", "vTaskStartScheduler",
    "vTaskStepTick", "vTaskSuspend", "vTaskSuspendAll", "vTaskSwitchContext", "xPortStartScheduler",
    "xQueueAddToSet", "xQueueCreateCountingSemaphore", "xQueueCreateCountingSemaphoreStatic",
    "xQueueCreateMutex", "xQueueCreateMutexStatic", "xQueueCreateSet", "xQueueGenericCreate",
    "xQueueGenericCreateStatic", "xQueueGenericReset", "xQueueGenericSend",
    "xQueueGenericSendFromISR", "xQueueGiveFromISR", "xQueueGiveMutexRecursive",
    "xQueueIsQueueEmptyFromISR", "xQueueIsQueueFullFromISR", "xQueuePeek", "xQueuePeekFromISR",
    "xQueueReceive", "xQueueReceiveFromISR", "xQueueRemoveFromSet", "xQueueSelectFromSet",
    "xQueueSelectFromSetFromISR", "xQueueSemaphoreTake", "xQueueTakeMutexRecursive",
    "xTaskCheckForTimeOut", "xTaskCreate", "xTaskCreateStatic", "xTaskGetCurrentTaskHandle",
    "xTaskGetSchedulerState", "xTaskGetTickCount", "xTaskGetTickCountFromISR", "xTaskIncrementTick",
    "xTaskPriorityDisinherit", "xTaskPriorityInherit", "xTaskRemoveFromEventList", "xTaskResumeAll",
    "xTaskResumeFromISR", "xTimerCreate", "xTimerCreateStatic", "xTimerCreateTimerTask",
    "xTimerGenericCommand", "xTimerGetExpiryTime", "xTimerGetTimerDaemonTaskHandle",
};

// Prefixes of the Bluetooth host stack, whose functions must run in the host task.
const char* const kConfinedPrefixes[] = {
    "att_", "btstack_", "gap_", "gatt_client_", "hci_", "kv_", "l2cap_", "le_device_db_", "sm_",
};

// Host stack functions that are safe to call from any task.
const char* const kNotConfined[] = {
    "btstack_get_capabilities", "btstack_push_user_msg", "btstack_push_user_runnable",
    "gap_add_dev_to_resolving_list", "gap_clear_resolving_list", "gap_disconnect2",
    "gap_read_local_resolving_addr", "gap_read_peer_resolving_addr", "gap_read_white_lists_size",
    "gap_remove_dev_from_resolving_list", "gap_set_addr_resolution_enable", "gap_set_privacy_mode",
    "gap_set_resolvable_private_addr_timeout", "gatt_client_exchange_mtu_request",
    "sm_set_key_distribution_flags", "sm_set_persistent_irk",
};

// Builds the set once from the array. Only platform_api_names calls it, through its static.
std::set<std::string> build_platform_set() {
    std::set<std::string> names;
    for (const char* n : kPlatformApiNames) names.insert(n);
    return names;
}

// A platform name is host-confined when it starts with any entry of kConfinedPrefixes and is not
// exactly an entry of kNotConfined. Only names from the platform set are examined, so a prefix
// alone adds nothing. For example "gap_set_phy" matches "gap_" and is kept, "gap_disconnect2"
// matches but is excepted, and "ll_malloc" matches no prefix.
std::set<std::string> build_confined_set() {
    std::set<std::string> names;
    for (const std::string& n : platform_api_names()) {
        bool host = false;
        for (const char* p : kConfinedPrefixes)
            if (n.rfind(p, 0) == 0) host = true;
        // The exception loop runs after the prefix loop, so an exact match in kNotConfined
        // overrides any prefix that set host.
        for (const char* x : kNotConfined)
            if (n == x) host = false;
        if (host) names.insert(n);
    }
    return names;
}

}  // namespace

// A function-local static is built on the first call, with initialisation that is thread-safe
// since C++11. Every later call returns a reference to the same set.
const std::set<std::string>& platform_api_names() {
    static const std::set<std::string> names = build_platform_set();
    return names;
}

// Building this set calls platform_api_names, so its first call also builds the platform set if no
// call has built it yet.
const std::set<std::string>& thread_confined_api_names() {
    static const std::set<std::string> names = build_confined_set();
    return names;
}

}  // namespace elfscope
