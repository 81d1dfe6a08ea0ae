// placeholder: replaced by the component's code
