#!/bin/sh
# Jumbo frames from MTUValue
ifconfig eth0 mtu "$(/bin/get_key_value /etc/quorinfo.conf MTUValue)"
