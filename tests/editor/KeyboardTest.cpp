// placeholder: replaced by the component's tests
