# The fixture module, found by its bare name.
export PIXELTAP_PLUGIN_PATH="$PIXELTAP_FIXTURES"
