// The widget half of the platform layer (side panel, navigation stack, alerts, blur).
