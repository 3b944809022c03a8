// The accent flavors the picker offers, in the order shown.
export const flavors = [
  { id: 'classic', name: 'Classic Salted', color: '#F3B544', dust: '#FFF6DA' },
  { id: 'bbq', name: 'Smoky BBQ', color: '#E2733A', dust: '#7A2E10' },
  { id: 'sourCream', name: 'Sour Cream & Onion', color: '#79D3A6', dust: '#2F7A55' },
  { id: 'saltVinegar', name: 'Salt & Vinegar', color: '#7CB8F2', dust: '#F2F8FF' },
  { id: 'sweetChili', name: 'Sweet Chili', color: '#F2545B', dust: '#8C1B22' },
  { id: 'truffle', name: 'Truffle', color: '#B39DF2', dust: '#3D2C6E' },
];

export const flavorById = (id) => flavors.find((f) => f.id === id) ?? flavors[0];
